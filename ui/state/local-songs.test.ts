import { beforeEach, describe, expect, it, vi } from "vitest";
import { LIBRARY_DB } from "./library-db";
import {
  decodeLyricBytes,
  flushLocalMusicSave,
  LOCAL_MUSIC_KEY,
  LOCAL_SAVE_FAILED_TEXT,
  localSongFromFile,
  readLocalMusic,
  SAVE_INTERVAL_MS,
  SAVE_SLICE_SONGS,
  type LocalSong,
  useLocalMusicStore,
} from "./local-songs";
import { completeDurations, SCAN_SLICE_FILES, songsFromScan } from "../local/local-library";

function named(path: string, tags?: Parameters<typeof localSongFromFile>[0]["tags"]) {
  const fileName = path.replace(/\\/g, "/").split("/").pop() ?? "";
  const song = localSongFromFile({ fileName, path, fileSize: 1, fileFormat: "mp3", modifiedAt: 0, metadataKey: "k", tags });
  return [song.title, song.singerName, song.albumTitle];
}

describe("naming rule", () => {
  it.each([
    ["Music/Singer A/Album B/Singer A - Song C.mp3", ["Song C", "Singer A", "Album B"]],
    ["Music/Album B/track01.flac", ["track01", "Music", "Album B"]],
    ["track01.flac", ["track01", "本地音乐", "本地音乐"]],
    ["/a-b.mp3", ["b", "a", "本地音乐"]],
    ["C:\\音乐\\周杰伦\\叶惠美\\晴天.mp3", ["晴天", "周杰伦", "叶惠美"]],
    ["D:\\x\\Song\\Song.mp3", ["Song", "x", "本地音乐"]],
    ["/m/A/B/Artist -  Title - Part 2.mp3", ["Title - Part 2", "Artist", "B"]],
    ["/m/A/B/.hidden", [".hidden", "A", "B"]],
  ])("%s", (path, expected) => {
    expect(named(path)).toEqual(expected);
  });

  it("tags win over names; blank tags do not", () => {
    expect(named("/m/A/B/X - Y.mp3", { title: " 标题 ", singer: "歌手", album: "专辑" })).toEqual(["标题", "歌手", "专辑"]);
    expect(named("/m/A/B/X - Y.mp3", { title: "  ", singer: "", album: " " })).toEqual(["Y", "X", "B"]);
  });
});

describe("sidecar lyric decoding", () => {
  const text = "[00:01.00]你好，世界";
  const gbk = Uint8Array.from([0xc4, 0xe3, 0xba, 0xc3]); // 你好
  const le = (value: string) => Uint8Array.from([...value].flatMap((c) => [c.charCodeAt(0) & 0xff, c.charCodeAt(0) >> 8]));
  const be = (value: string) => Uint8Array.from([...value].flatMap((c) => [c.charCodeAt(0) >> 8, c.charCodeAt(0) & 0xff]));
  it.each<[string, Uint8Array | null, string | undefined]>([
    ["none", null, undefined],
    ["empty", new Uint8Array(0), undefined],
    ["UTF-8 with BOM", Uint8Array.from([0xef, 0xbb, 0xbf, ...new TextEncoder().encode(text)]), text],
    ["UTF-8", new TextEncoder().encode(text), text],
    ["UTF-16 LE with BOM", Uint8Array.from([0xff, 0xfe, ...le(text)]), text],
    ["UTF-16 BE with BOM", Uint8Array.from([0xfe, 0xff, ...be(text)]), text],
    ["GBK through GB18030", gbk, "你好"],
  ])("%s", (_name, bytes, expected) => {
    expect(decodeLyricBytes(bytes)).toBe(expected);
  });
});

describe("local library store", () => {
  const song = (id: string, extra: Partial<LocalSong> = {}): LocalSong => ({ id, sourceType: "local", localPath: id, title: id, ...extra });

  /** A new page on the same storage: the module again, once it has read the stored list. */
  async function restart(): Promise<typeof import("./local-songs")> {
    vi.resetModules();
    const fresh = await import("./local-songs");
    await vi.waitFor(() => expect(fresh.useLocalMusicStore.getState().restored).toBe(true));
    return fresh;
  }

  beforeEach(async () => {
    await flushLocalMusicSave();
    await new Promise<void>((done) => {
      const request = indexedDB.deleteDatabase(LIBRARY_DB);
      request.onsuccess = request.onerror = request.onblocked = () => done();
    });
  });

  it("keeps the songs in the database and the folder in local storage; a restart reads both", async () => {
    const store = await restart();
    store.useLocalMusicStore.getState().replaceFromDirectory([song("/a.mp3", { lyricText: "词", coverUrl: "blob:x", localAssetUrl: "sonwick-file://t/a" })], "/m");
    store.useLocalMusicStore.getState().appendSongs([song("/a.mp3"), song("/b.mp3"), song("/b.mp3")]);
    await store.flushLocalMusicSave();
    expect(JSON.parse(localStorage.getItem(LOCAL_MUSIC_KEY) ?? "")).toEqual({ currentDirectory: "/m" });
    const again = await restart();
    expect(again.useLocalMusicStore.getState()).toMatchObject({ songs: [song("/a.mp3"), song("/b.mp3")], currentDirectory: "/m" });
  });

  it("moves the songs of an old record into the database once and keeps its folder", async () => {
    localStorage.setItem(LOCAL_MUSIC_KEY, JSON.stringify({ songs: [song("/old/a.mp3"), song("/old/b.mp3")], currentDirectory: "/old" }));
    const store = await restart();
    expect(store.useLocalMusicStore.getState()).toMatchObject({ songs: [song("/old/a.mp3"), song("/old/b.mp3")], currentDirectory: "/old" });
    await store.flushLocalMusicSave();
    expect(JSON.parse(localStorage.getItem(LOCAL_MUSIC_KEY) ?? "")).toEqual({ currentDirectory: "/old" });
    const again = await restart();
    expect(again.useLocalMusicStore.getState()).toMatchObject({ songs: [song("/old/a.mp3"), song("/old/b.mp3")], currentDirectory: "/old" });
  });

  it("keeps a list larger than local storage holds", async () => {
    const store = await restart();
    // About 10 MB of JSON: twice what local storage holds for the whole origin.
    const many = Array.from({ length: 20_000 }, (_, i) => song(`/音乐/歌手${i % 50}/专辑${i % 500}/歌手${i % 50} - 第${i}首歌.flac`, { singerName: `歌手${i % 50}`, fileSize: i, duration: i / 7 }));
    store.useLocalMusicStore.getState().replaceFromDirectory(many, "/音乐");
    await store.flushLocalMusicSave();
    expect(store.useLocalMusicStore.getState().saveError).toBe("");
    const again = await restart();
    expect(again.useLocalMusicStore.getState().songs).toEqual(many);
    expect(again.useLocalMusicStore.getState().currentDirectory).toBe("/音乐");
  });

  it("writes only the chunks whose songs changed, and drops the chunks past a shorter list", async () => {
    const store = await restart();
    const many = (count: number, prefix: string) => Array.from({ length: count }, (_, i) => song(`/${prefix}${i}.mp3`, { title: `歌"${i}\\` }));
    const list = many(SAVE_SLICE_SONGS * 2 + 1, "a");
    store.useLocalMusicStore.getState().replaceFromDirectory(list, "/m");
    await store.flushLocalMusicSave();
    const puts = vi.spyOn(IDBObjectStore.prototype, "put");
    const chunksPut = () => puts.mock.calls.filter(([, key]) => typeof key === "number").map(([, key]) => key);
    const changed = list.slice();
    changed[SAVE_SLICE_SONGS + 5] = song("/changed.mp3");
    store.useLocalMusicStore.getState().replaceFromDirectory(changed, "/m");
    await store.flushLocalMusicSave();
    expect(chunksPut()).toEqual([1]);
    store.useLocalMusicStore.getState().replaceFromDirectory(changed.slice(0, SAVE_SLICE_SONGS), "/m");
    await store.flushLocalMusicSave();
    expect(chunksPut()).toEqual([1]);
    puts.mockRestore();
    const again = await restart();
    expect(again.useLocalMusicStore.getState().songs).toEqual(changed.slice(0, SAVE_SLICE_SONGS));
  });

  it("writes a changing list at a low rate and always its latest state; a scan and clearing are written at once", async () => {
    const store = await restart();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    const writes = vi.spyOn(IDBDatabase.prototype, "transaction");
    const stored = () => writes.mock.calls.filter(([, mode]) => mode === "readwrite").length;
    try {
      store.useLocalMusicStore.getState().replaceFromDirectory([song("/scan.mp3")], "/m");
      // No timer is waited for: the write starts in the same task.
      await vi.advanceTimersByTimeAsync(0);
      expect(stored()).toBe(1);
      await store.flushLocalMusicSave();
      const changes = (2 * SAVE_INTERVAL_MS) / 100;
      for (let i = 0; i < changes; i += 1) {
        store.useLocalMusicStore.getState().setSongs([song(`/s${i}.mp3`)]);
        await vi.advanceTimersByTimeAsync(100);
      }
      // Two intervals of changes every 100 ms after the scan's write: one write per interval, the last one with the newest list.
      expect(stored()).toBe(3);
      await vi.advanceTimersByTimeAsync(SAVE_INTERVAL_MS);
      expect(stored()).toBe(3);
      vi.useRealTimers();
      await store.flushLocalMusicSave();
      expect((await restart()).useLocalMusicStore.getState().songs).toEqual([song(`/s${changes - 1}.mp3`)]);
      vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
      store.useLocalMusicStore.getState().clearSongs();
      await vi.advanceTimersByTimeAsync(0);
      expect(stored()).toBe(4);
      vi.useRealTimers();
      await store.flushLocalMusicSave();
      expect((await restart()).useLocalMusicStore.getState()).toMatchObject({ songs: [], currentDirectory: "" });
    } finally {
      writes.mockRestore();
      vi.useRealTimers();
    }
  });

  it("encodes a long list a chunk per task", async () => {
    const store = await restart();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const writes = vi.spyOn(IDBDatabase.prototype, "transaction");
    const stored = () => writes.mock.calls.filter(([, mode]) => mode === "readwrite").length;
    try {
      const list = Array.from({ length: SAVE_SLICE_SONGS * 2 + 1 }, (_, i) => song(`/a${i}.mp3`));
      store.useLocalMusicStore.getState().replaceFromDirectory(list, "/音乐");
      await Promise.resolve();
      expect(stored()).toBe(0);
      await vi.advanceTimersToNextTimerAsync();
      expect(stored()).toBe(0);
      await vi.advanceTimersToNextTimerAsync();
      expect(stored()).toBe(1);
    } finally {
      writes.mockRestore();
      vi.useRealTimers();
    }
  });

  it("tells the page when the song list cannot be written, and keeps the folder", async () => {
    const store = await restart();
    const refuse = vi.spyOn(IDBDatabase.prototype, "transaction").mockImplementation(() => {
      throw new DOMException("quota", "QuotaExceededError");
    });
    try {
      store.useLocalMusicStore.getState().replaceFromDirectory([song("/a.mp3")], "/m");
      await vi.waitFor(() => expect(store.useLocalMusicStore.getState().saveError).toBe(LOCAL_SAVE_FAILED_TEXT));
      expect(JSON.parse(localStorage.getItem(LOCAL_MUSIC_KEY) ?? "")).toEqual({ currentDirectory: "/m" });
    } finally {
      refuse.mockRestore();
    }
    store.useLocalMusicStore.getState().replaceFromDirectory([song("/a.mp3")], "/m");
    await store.flushLocalMusicSave();
    expect(store.useLocalMusicStore.getState().saveError).toBe("");
  });

  it("a scan made while the stored list is still read wins over it", async () => {
    const first = await restart();
    first.useLocalMusicStore.getState().replaceFromDirectory([song("/old.mp3")], "/old");
    await first.flushLocalMusicSave();
    vi.resetModules();
    const store = await import("./local-songs");
    store.useLocalMusicStore.getState().replaceFromDirectory([song("/new.mp3")], "/new");
    await vi.waitFor(() => expect(store.useLocalMusicStore.getState().restored).toBe(true));
    expect(store.useLocalMusicStore.getState()).toMatchObject({ songs: [song("/new.mp3")], currentDirectory: "/new" });
  });

  it("names a large scan a slice of files per task, in scan order, with its sidecar lyrics", async () => {
    vi.useFakeTimers();
    try {
      const entries = Array.from({ length: SCAN_SLICE_FILES * 2 + 1 }, (_, i) => ({
        path: `/m/歌手${i % 3}/专辑/歌手${i % 3} - 歌${i}.mp3`,
        fileName: `歌手${i % 3} - 歌${i}.mp3`,
        fileSize: i,
        modifiedAt: 0,
        fileFormat: "mp3",
        lyricPath: i === SCAN_SLICE_FILES * 2 ? `/m/歌${i}.lrc` : null,
        lyricBytes: i === SCAN_SLICE_FILES * 2 ? new TextEncoder().encode("[00:01.00]词") : null,
        title: null,
        singer: null,
        album: null,
      }));
      let built: LocalSong[] | null = null;
      void songsFromScan(entries).then((songs) => (built = songs));
      await Promise.resolve();
      expect(built).toBeNull();
      await vi.runAllTimersAsync();
      const songs = built as unknown as LocalSong[];
      expect(songs.map((item) => item.localPath)).toEqual(entries.map((entry) => entry.path));
      expect(songs[SCAN_SLICE_FILES * 2]).toMatchObject({ title: `歌${SCAN_SLICE_FILES * 2}`, singerName: "歌手2", lyricText: "[00:01.00]词" });
      expect(songs.every((item) => item.localMetadataKey === undefined)).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([["not json{"], [JSON.stringify({ songs: "x" })], [JSON.stringify({ songs: [] })]])("reads %s as an empty library", (raw) => {
    localStorage.setItem(LOCAL_MUSIC_KEY, raw);
    expect(readLocalMusic()).toMatchObject({ songs: [], currentDirectory: "" });
  });

  it("durations: probes songs without one in order and keeps the found ones", async () => {
    const songs = [song("/a", { browserObjectUrl: "blob:a" }), song("/b", { browserObjectUrl: "blob:b", duration: 9 }), song("/c", { browserObjectUrl: "blob:c" })];
    const probed: string[] = [];
    const result = await completeDurations(songs, () => false, async (address) => {
      probed.push(address);
      return address === "blob:a" ? 12.5 : null;
    });
    expect(probed).toEqual(["blob:a", "blob:c"]);
    expect(result?.map((item) => item.duration)).toEqual([12.5, 9, undefined]);
  });
});

describe("tag completion", () => {
  const songs = (count: number): LocalSong[] =>
    Array.from({ length: count }, (_, i) => ({ id: `/s${i}`, sourceType: "local", localPath: `/s${i}`, title: `s${i}`, browserObjectUrl: i === 1 ? "blob:b" : undefined }));

  it("merges finished songs into the list, publishes at most once per interval and once at the end", async () => {
    const { completeAllTags, TAG_GROUP_SIZE } = await import("../local/local-library");
    const list = songs(TAG_GROUP_SIZE * 12);
    let clock = 0;
    const published: LocalSong[][] = [];
    const finished = await completeAllTags(list, {
      stale: () => false,
      publish: (next) => published.push(next),
      interval: 3,
      // Every look at the clock is a millisecond later: about one publication per two groups of songs.
      now: () => (clock += 1),
    });
    expect(finished).toBe(true);
    expect(published.length).toBeGreaterThan(1);
    expect(published.length).toBeLessThan(12);
    const last = published[published.length - 1];
    expect(last.map((song) => song.localMetadataKey)).toEqual(list.map((song, i) => (i === 1 ? undefined : `${song.localPath}:0:0:`)));
    // Untouched songs keep their objects; each publication builds on the one before.
    expect(last[1]).toBe(list[1]);
    for (let i = 1; i < published.length; i += 1) {
      const earlier = published[i - 1];
      earlier.forEach((song, index) => {
        if (song.localMetadataKey) expect(published[i][index]).toBe(song);
      });
    }
  });

  it("stops without publishing once its list was replaced", async () => {
    const { completeAllTags, TAG_GROUP_SIZE } = await import("../local/local-library");
    const published: LocalSong[][] = [];
    let replaced = false;
    let seen = 0;
    const finished = await completeAllTags(songs(TAG_GROUP_SIZE * 8), {
      stale: () => {
        seen += 1;
        if (seen > 10) replaced = true;
        return replaced;
      },
      publish: (next) => published.push(next),
      interval: 0,
    });
    expect(finished).toBe(false);
    expect(published.every((list) => list.length === TAG_GROUP_SIZE * 8)).toBe(true);
    expect(published.length).toBeLessThan(6);
  });
});

describe("tag completion against the desktop host", () => {
  it.each([
    ["a folder per song, tagged with another title", "/m/歌手/晴天/晴天.mp3", "晴天 (Live)", "晴天"],
    ["an album folder, tagged with the folder's name as title", "/m/歌手/专辑甲/01.mp3", "专辑甲", "本地音乐"],
  ])("decides the album again by the tag's title: %s", async (_name, path, title, album) => {
    const { installFakeHost } = await import("./fake-host");
    const { id3, textFrame } = await import("./tag-fixtures");
    const { completeAllTags } = await import("../local/local-library");
    const host = installFakeHost();
    try {
      host.files.set(path, id3([textFrame("TIT2", title)]));
      const song = localSongFromFile({ fileName: path.split("/").pop() ?? "", path, fileSize: 10, fileFormat: "mp3", modifiedAt: 1, metadataKey: "" });
      const published: LocalSong[][] = [];
      await completeAllTags([song], { stale: () => false, publish: (next) => published.push(next) });
      expect(published[published.length - 1][0]).toMatchObject({ title, albumTitle: album });
    } finally {
      host.remove();
    }
  });

  it("reads a hundred files through a few shared requests and finds every file's tags", async () => {
    const { installFakeHost } = await import("./fake-host");
    const { id3, textFrame, flac, flacBlock, streamInfo, vorbisComments, apicFrame } = await import("./tag-fixtures");
    const { completeAllTags, TAG_GROUP_SIZE, POOL_WIDTH } = await import("../local/local-library");
    const host = installFakeHost();
    try {
      const list: LocalSong[] = Array.from({ length: 100 }, (_, i) => {
        const path = `/m/歌手/专辑/${i}.${i % 10 === 0 ? "flac" : "mp3"}`;
        host.files.set(
          path,
          i % 10 === 0
            ? flac([flacBlock(0, streamInfo()), flacBlock(4, vorbisComments([`TITLE=弗${i}`]), true)])
            : id3([textFrame("TIT2", `歌${i}`), ...(i % 3 === 0 ? [apicFrame("image/jpeg", new Uint8Array(3000).fill(i))] : [])]),
        );
        return { id: path, sourceType: "local", localPath: path, title: `${i}`, fileSize: 10, modifiedAt: 1, fileFormat: path.endsWith("flac") ? "flac" : "mp3" };
      });
      const published: LocalSong[][] = [];
      expect(await completeAllTags(list, { stale: () => false, publish: (next) => published.push(next) })).toBe(true);
      const last = published[published.length - 1];
      expect(last.map((song) => song.title)).toEqual(list.map((_, i) => (i % 10 === 0 ? `弗${i}` : `歌${i}`)));
      expect(last.filter((song) => song.coverUrl).length).toBe(list.filter((_, i) => i % 3 === 0 && i % 10 !== 0).length);
      // One request per group for the first bytes, at most a few more for the tags behind them.
      const groups = Math.ceil(list.length / TAG_GROUP_SIZE);
      expect(host.batches.length).toBeLessThanOrEqual(groups * 3);
      expect(Math.max(...host.batches)).toBeLessThanOrEqual(TAG_GROUP_SIZE * POOL_WIDTH);
      expect(new Set(host.reads)).toEqual(new Set(host.files.keys()));
    } finally {
      host.remove();
    }
  });

  it("of more files than the cache keeps, writes only the records that stay: the last ones read", async () => {
    const { installFakeHost } = await import("./fake-host");
    const { id3, textFrame, apicFrame } = await import("./tag-fixtures");
    const { completeAllTags } = await import("../local/local-library");
    const { METADATA_LIMIT, clearLocalMetadataCache, localMetadataStats, readCachedLocalMetadata } = await import("./metadata-cache");
    const host = installFakeHost();
    try {
      await clearLocalMetadataCache();
      const count = METADATA_LIMIT + 40;
      const cover = apicFrame("image/png", new Uint8Array(64).fill(5));
      const list: LocalSong[] = Array.from({ length: count }, (_, i) => {
        const path = `/m/${i}.mp3`;
        host.files.set(path, id3([textFrame("TIT2", `歌${i}`), cover]));
        return { id: path, sourceType: "local", localPath: path, title: `${i}`, fileSize: 10, modifiedAt: 1, fileFormat: "mp3" };
      });
      let last: LocalSong[] = list;
      expect(await completeAllTags(list, { stale: () => false, publish: (next) => (last = next) })).toBe(true);
      // Every song has its tags; the first forty carry no cover address of their own.
      expect(last.every((song, i) => song.title === `歌${i}` && song.localMetadataKey === `/m/${i}.mp3:10:1:mp3`)).toBe(true);
      expect(last.slice(0, 40).some((song) => song.coverUrl)).toBe(false);
      expect(last.slice(40).every((song) => song.coverUrl?.startsWith("blob:"))).toBe(true);
      expect((await localMetadataStats()).count).toBe(METADATA_LIMIT);
      const entry = (i: number) => ({ path: `/m/${i}.mp3`, fileSize: 10, modifiedAt: 1, fileFormat: "mp3" });
      expect(await readCachedLocalMetadata(entry(39))).toBeNull();
      expect(await readCachedLocalMetadata(entry(40))).toMatchObject({ title: "歌40" });
      expect(await readCachedLocalMetadata(entry(count - 1))).toMatchObject({ title: `歌${count - 1}` });
    } finally {
      await (await import("./metadata-cache")).clearLocalMetadataCache();
      host.remove();
    }
  }, 30_000);
});

describe("LocalMusicStore > in-memory addresses of picked files", () => {
  const picked = (name: string, file: string, cover?: string): LocalSong => ({
    ...localSongFromFile({ fileName: name, path: name, fileSize: 1, fileFormat: "mp3", modifiedAt: 0, metadataKey: name, objectUrl: file }),
    ...(cover ? { coverUrl: cover } : {}),
  });

  it("a file picked again keeps its first entry and releases the addresses made for the repeat", () => {
    const revoke = vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => undefined);
    useLocalMusicStore.setState({ songs: [] });
    useLocalMusicStore.getState().appendSongs([picked("晴天.mp3", "blob:file-1", "blob:cover-1")]);
    useLocalMusicStore.getState().appendSongs([picked("晴天.mp3", "blob:file-2", "blob:cover-2"), picked("七里香.mp3", "blob:file-3")]);
    expect(useLocalMusicStore.getState().songs.map((song) => song.browserObjectUrl)).toEqual(["blob:file-1", "blob:file-3"]);
    expect(revoke.mock.calls.map(([address]) => address)).toEqual(["blob:file-2", "blob:cover-2"]);
  });

  it("清空列表 releases the file and cover addresses, except those the player still holds", () => {
    const revoke = vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => undefined);
    const onDisk = { ...picked("/m/夜曲.mp3", ""), coverUrl: "blob:cached-by-metadata" };
    delete onDisk.browserObjectUrl;
    useLocalMusicStore.setState({
      songs: [picked("晴天.mp3", "blob:file-1", "blob:cover-1"), picked("七里香.mp3", "blob:file-3"), onDisk],
    });
    useLocalMusicStore.getState().clearSongs(new Set(["blob:file-3"]));
    expect(useLocalMusicStore.getState().songs).toEqual([]);
    expect(revoke.mock.calls.map(([address]) => address)).toEqual(["blob:file-1", "blob:cover-1"]);
  });
});
