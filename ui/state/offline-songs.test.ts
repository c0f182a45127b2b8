import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBaseUrl, SongApi, type Song } from "../client";
import type { OfflineSongEntry, OfflineSongSaving } from "../host";
import { installFakeHost, type FakeHost } from "./fake-host";
import {
  checkSavedSong,
  DISK_FULL_TEXT,
  isSavedOffline,
  offlineKey,
  saveSongsOffline,
  SONG_DELETED_TEXT,
  songVersion,
  syncOfflineSongs,
  useOfflineSongsStore,
} from "./offline-songs";
import { SpaceStore } from "./space-store";
import { clearImageCache, getCachedImage } from "./image-cache";
import { offlineLyric } from "./offline-media";
import { installOfflineSync, removeAllOfflineSongs, unsaveSongsOffline } from "./offline-songs";
import { useServiceReachability } from "../client";

const SERVICE = "http://music.test";

function song(id: number, fileSize = 1000): Song {
  return { id, title: `歌曲${id}`, fileSize, fileFormat: "flac" } as Song;
}

function entryOf(record: Song, name = `${record.id}-entry`): OfflineSongEntry {
  return { name, service: SERVICE, space: "3", songId: record.id, version: songVersion(record), size: 1000 };
}

let host: FakeHost;
/** The host's saved songs by entry name. */
let saved: Map<string, OfflineSongEntry>;
/** How the host answers the save of a song id; a saved answer by default. */
let answers: Map<number, Partial<OfflineSongSaving>>;
let saveCalls: number[];
let removals: { names?: string[]; all?: boolean; keep: boolean }[];

function list() {
  const songs = [...saved.values()];
  return { songs, size: songs.reduce((sum, entry) => sum + entry.size, 0) };
}

beforeEach(() => {
  host = installFakeHost();
  saved = new Map();
  answers = new Map();
  saveCalls = [];
  removals = [];
  setBaseUrl(SERVICE);
  SpaceStore.setState({ currentSpaceId: 3 });
  useOfflineSongsStore.setState({ saved: new Map(), size: 0, saving: null, message: "" });
  host.invoke.mockImplementation(async (command: string, args: Record<string, unknown>) => {
    if (command === "save_offline_song") {
      const id = args.songId as number;
      saveCalls.push(id);
      const answer = { saved: true, status: 200, statusText: "OK", error: "", noSpace: false, size: 1000, ...answers.get(id) };
      if (answer.saved) {
        saved.set(`${id}-${String(args.version)}`, {
          name: `${id}-${String(args.version)}`,
          service: args.service as string,
          space: args.space as string,
          songId: id,
          version: args.version as string,
          size: 1000,
        });
      }
      return answer;
    }
    if (command === "offline_songs") return list();
    if (command === "remove_offline_songs") {
      removals.push(args as never);
      for (const name of (args.names as string[] | undefined) ?? [...saved.keys()]) saved.delete(name);
      return list();
    }
    throw `unknown command ${command}`;
  });
});

afterEach(() => {
  vi.restoreAllMocks();
  host.remove();
});

describe("saving songs for offline", () => {
  it("counts its progress and names each song that failed with its reason", async () => {
    answers.set(2, { saved: false, status: 404, statusText: "Not Found" });
    const progress: string[] = [];
    const stop = useOfflineSongsStore.subscribe((state) => {
      const text = state.saving?.running ? `${state.saving.done}/${state.saving.total}` : "";
      if (text && progress.at(-1) !== text) progress.push(text);
    });
    await saveSongsOffline([song(1), song(2), song(3)]);
    stop();
    expect(progress).toEqual(["0/3", "1/3", "2/3", "3/3"]);
    const saving = useOfflineSongsStore.getState().saving;
    expect(saving?.running).toBe(false);
    expect(saving?.summary).toBe("已离线保存 2 首歌曲，1 首失败。");
    expect(saving?.failures).toEqual([{ title: "歌曲2", reason: SONG_DELETED_TEXT }]);
    expect(isSavedOffline(useOfflineSongsStore.getState(), song(1))).toBe(true);
    expect(isSavedOffline(useOfflineSongsStore.getState(), song(2))).toBe(false);
  });

  it("stops at a full disk and keeps the songs saved before it", async () => {
    answers.set(2, { saved: false, status: 200, error: "No space left on device", noSpace: true });
    await saveSongsOffline([song(1), song(2), song(3)]);
    expect(saveCalls).toEqual([1, 2]);
    expect(useOfflineSongsStore.getState().saving?.summary).toBe(DISK_FULL_TEXT);
    expect(isSavedOffline(useOfflineSongsStore.getState(), song(1))).toBe(true);
  });
});

describe("whether a song is saved for offline", () => {
  const record = song(7);
  it.each([
    ["the same song, file and space", entryOf(record), true],
    ["another version of its file", { ...entryOf(record), version: songVersion(song(7, 2000)) }, false],
    ["another space", { ...entryOf(record), space: "4" }, false],
    ["a file that went missing", { ...entryOf(record), size: 0 }, false],
  ])("%s: %s", (_case, entry, expected) => {
    const state = { saved: new Map([[offlineKey(entry.service, entry.space, entry.songId), entry]]) };
    expect(isSavedOffline(state, record)).toBe(expected);
  });
});

describe("keeping the saved songs in step with the service", () => {
  it.each([
    ["the same record", song(7), undefined, "same"],
    ["a record with another file", song(7, 2000), undefined, "replaced"],
    ["a 404", null, new Error("HTTP 404: 歌曲不存在"), "deleted"],
    ["a network failure", null, new TypeError("Failed to fetch"), "unknown"],
  ])("%s: %s", (_case, record, failure, expected) => {
    expect(checkSavedSong(entryOf(song(7)), record, failure)).toBe(expected);
  });

  it("removes a song deleted on the service with its file, saves a replaced one again and keeps the rest", async () => {
    for (const record of [song(1), song(2), song(3)]) saved.set(`${record.id}-old`, entryOf(record, `${record.id}-old`));
    vi.spyOn(SongApi, "detail").mockImplementation(async (id: number) => {
      if (id === 1) throw new Error("HTTP 404: 歌曲不存在");
      if (id === 2) return song(2, 5000);
      return song(3);
    });
    await syncOfflineSongs();
    expect(removals[0]).toEqual({ names: ["1-old"], keep: false });
    expect(saveCalls).toEqual([2]);
    const state = useOfflineSongsStore.getState();
    expect(isSavedOffline(state, song(1))).toBe(false);
    expect(isSavedOffline(state, song(2, 5000))).toBe(true);
    expect(isSavedOffline(state, song(3))).toBe(true);
  });
});

describe("covers and lyrics of songs saved for offline", () => {
  /** The service's covers and lyrics by path; `down` makes every request fail as a stopped service does. */
  let media: Map<string, string>;
  let down: boolean;
  let asked: string[];
  let stopSync: () => void;

  beforeEach(() => {
    media = new Map([
      [SongApi.coverPath(1), "cover-1"],
      [SongApi.lyricPath(1), "[00:01.00]第一句"],
      [SongApi.coverPath(2), "cover-2"],
    ]);
    down = false;
    asked = [];
    vi.stubGlobal("fetch", async (url: string) => {
      const path = new URL(url).pathname;
      asked.push(path);
      if (down) throw new TypeError("Failed to fetch");
      const body = media.get(path);
      return body === undefined ? new Response("", { status: 404, statusText: "Not Found" }) : new Response(body, { headers: { "Content-Type": "image/jpeg" } });
    });
    URL.createObjectURL = vi.fn(() => "blob:kept-cover");
    URL.revokeObjectURL = vi.fn();
    stopSync = installOfflineSync();
  });

  afterEach(async () => {
    stopSync();
    clearImageCache();
    down = false;
    useServiceReachability.setState({ serviceReachable: true });
    await removeAllOfflineSongs();
    vi.unstubAllGlobals();
  });

  it("keeps them with the song: without the service its cover shows and its lyric reads", async () => {
    await saveSongsOffline([song(1), song(2)]);
    down = true;
    useServiceReachability.setState({ serviceReachable: false });
    asked = [];
    await expect(getCachedImage(SongApi.coverPath(1))).resolves.toBe("blob:kept-cover");
    expect(await offlineLyric(1)).toBe("[00:01.00]第一句");
    // A song without a lyric on the service is kept without one.
    await expect(getCachedImage(SongApi.coverPath(2))).resolves.toBe("blob:kept-cover");
    expect(await offlineLyric(2)).toBe("");
    // In an outage the kept copy is used without asking the service first.
    expect(asked).toEqual([]);
    await expect(getCachedImage(SongApi.coverPath(3))).rejects.toThrow();
  });

  it("a failed request for a kept cover falls back to it before an outage is known", async () => {
    await saveSongsOffline([song(1)]);
    down = true;
    await expect(getCachedImage(SongApi.coverPath(1))).resolves.toBe("blob:kept-cover");
  });

  it("saving a saved song again does not fetch its cover and lyric again", async () => {
    await saveSongsOffline([song(1)]);
    asked = [];
    await saveSongsOffline([song(1)]);
    expect(asked).toEqual([]);
  });

  it.each([
    ["taking the song off", () => unsaveSongsOffline([song(1)])],
    ["removing every offline song", () => removeAllOfflineSongs()],
  ])("%s removes its cover and lyric", async (_case, removal) => {
    await saveSongsOffline([song(1)]);
    await removal();
    down = true;
    expect(await offlineLyric(1)).toBe("");
    await expect(getCachedImage(SongApi.coverPath(1))).rejects.toThrow();
  });
});
