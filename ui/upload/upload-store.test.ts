import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Album, Singer, Song } from "../client";
import { useSpaceStore } from "../state";
import { queueKey } from "./queue-storage";
import { resetUploadDeps, setUploadDeps } from "./upload-deps";
import { FILE_CHANGED_ERROR, type SongUploadRequest } from "./upload-api";
import { useUploadStore, type UploadEntry } from "./upload-store";

const SPACE = 7;

/** A service in memory: singers, albums and songs, uploads that wait until released. */
function fakeService() {
  const singers: Singer[] = [];
  const albums: Album[] = [];
  const songs: Song[] = [];
  const uploads: SongUploadRequest[] = [];
  const waiting: (() => void)[] = [];
  let hold = false;
  let failTitle = "";
  let precheckError: Error | null = null;
  const service = {
    singers,
    albums,
    songs,
    uploads,
    inFlight: () => waiting.length,
    hold(on: boolean) {
      hold = on;
    },
    release() {
      waiting.splice(0).forEach((go) => go());
    },
    failOn(title: string) {
      failTitle = title;
    },
    failPrecheck(error: Error) {
      precheckError = error;
    },
    createSinger: vi.fn(async (body: { name: string }) => {
      await Promise.resolve();
      const singer = { id: 100 + singers.length, name: body.name };
      singers.push(singer);
      return singer;
    }),
  };
  setUploadDeps({
    precheck: async () => {
      if (precheckError) throw precheckError;
      return { allowed: true, message: "ok", storageUsedFormatted: "1 MB", storageLimitFormatted: "1 GB", remainingFormatted: "1023 MB" };
    },
    uploadSong: async (request) => {
      if (hold) await new Promise<void>((go) => waiting.push(go));
      if (request.title === failTitle) throw new Error("HTTP 413: 空间容量不足");
      // As the host answers a file whose size is not the queued one (files on this disk hold 3 bytes).
      if ("path" in request.file && request.file.fileSize > 0 && request.file.fileSize !== 3) throw new Error(FILE_CHANGED_ERROR);
      uploads.push(request);
      songs.push({
        id: 500 + songs.length,
        title: request.title,
        singerId: request.singerId,
        singerName: singers.find((s) => s.id === request.singerId)?.name,
        albumId: request.albumId,
        albumTitle: albums.find((a) => a.id === request.albumId)?.title,
      });
    },
    findSingers: async (keyword) => singers.filter((s) => s.name.includes(keyword)),
    createSinger: service.createSinger,
    uploadAvatar: async () => undefined,
    findAlbums: async (keyword, singerId) => albums.filter((a) => a.title.includes(keyword) && a.singerId === singerId),
    createAlbum: async (body) => {
      const album = { id: 300 + albums.length, title: body.title, singerId: body.singerId };
      albums.push(album);
      return album;
    },
    uploadCover: async () => undefined,
    findSongs: async (keyword) => songs.filter((song) => song.title.includes(keyword)),
    isDesktop: () => true,
    readFile: async (path) => ({ fileName: path.split("/").pop() ?? path, blob: new Blob(["abc"]) }),
    readTags: async () => null,
    probeDuration: async () => 200,
    invalidate: async () => undefined,
  });
  return service;
}

const entry = (path: string, extra: Partial<UploadEntry> = {}): UploadEntry => ({
  path,
  fileName: path.split("/").pop(),
  fileSize: 3,
  fileFormat: "mp3",
  ...extra,
});

const flush = async () => {
  for (let i = 0; i < 20; i += 1) await Promise.resolve();
};

async function until(check: () => boolean) {
  for (let i = 0; i < 200 && !check(); i += 1) await new Promise((go) => setTimeout(go, 0));
  expect(check()).toBe(true);
}

const state = () => useUploadStore.getState();

beforeEach(async () => {
  localStorage.clear();
  await state().openSpace(SPACE);
});
afterEach(() => resetUploadDeps());

describe("adding entries", () => {
  it("leaves out paths already queued and says how many", async () => {
    fakeService();
    await state().addEntries([entry("/m/甲 - 一.mp3")], "songs");
    await state().addEntries([entry("/m/甲 - 一.mp3"), entry("/m/甲 - 二.mp3"), entry("/m/甲 - 二.mp3")], "songs");
    expect(state().items.map((i) => i.title)).toEqual(["一", "二"]);
    expect(state().message).toBe("已加入 1 个音频文件，跳过 2 个重复路径。");
    await state().addEntries([entry("/m/甲 - 一.mp3")], "songs");
    expect(state().message).toBe("这些文件已经在整理队列中。");
  });

  it("names the package and the album intent in its message", async () => {
    fakeService();
    await state().addEntries([entry("/w/songs/a.mp3", { title: "a", singer: "乙" })], "package");
    expect(state().message).toBe("资料包扫描完成，已加入 1 个音频到整理队列。");
    await state().addEntries([entry("/m/b.mp3")], "songs", { albumTitle: "天空", singerName: "王菲" });
    expect(state().message).toBe("已加入 1 个音频文件，已填入专辑《天空》。");
    expect(state().items[1]).toMatchObject({ singer: "王菲", album: "天空", status: "ready", duration: 200 });
  });

  it("takes embedded tags in smart mode and keeps the artwork as the song's cover without album", async () => {
    fakeService();
    const artwork = { bytes: new Uint8Array([1, 2]), mimeType: "image/png", fileName: "c.png" };
    setUploadDeps({ readTags: async () => ({ title: "标签名", singer: "标签歌手", lyrics: "\uFEFF[00:01]词\r\n", artwork, duration: 181.6 }) });
    state().setMode("smart");
    await state().addEntries([entry("/m/x - y.mp3")], "songs");
    expect(state().items[0]).toMatchObject({
      title: "标签名",
      singer: "标签歌手",
      lyricPath: "x - y.lrc",
      duration: 182,
      actionReason: "已读取内嵌封面；未识别专辑时将作为歌曲封面",
    });
    expect(new TextDecoder().decode(state().items[0].lyricBytes)).toBe("[00:01]词");
  });

  it.each<[string, { title: string; singer: string; artwork?: { bytes: Uint8Array; mimeType: string; fileName: string } }, string]>([
    ["tags naming an existing song", { title: "街角", singer: "王乐队" }, "当前空间已存在同名歌曲（ID 9），默认跳过；已优先读取文件元信息"],
    [
      "tags with a cover and no album",
      { title: "街角", singer: "王乐队", artwork: { bytes: new Uint8Array([1]), mimeType: "image/png", fileName: "c.png" } },
      "当前空间已存在同名歌曲（ID 9），默认跳过；已读取内嵌封面；未识别专辑时将作为歌曲封面",
    ],
  ])("in smart mode a duplicate found by %s keeps its reason and can still be imported", async (_name, tags, reason) => {
    fakeService();
    setUploadDeps({ readTags: async () => tags });
    state().setSnapshot({ singers: [], albums: [], songs: [{ id: 9, title: "街角", singerName: "王乐队" }] });
    state().setMode("smart");
    await state().addEntries([entry("/m/x - y.mp3")], "songs");
    await until(() => state().items[0].status === "skipped");
    expect(state().items[0].actionReason).toBe(reason);
    state().keepDuplicate(state().items[0].id);
    expect(state().items[0]).toMatchObject({ status: "ready", allowDuplicate: true });
  });
});

describe("the upload run", () => {
  it("creates a new singer shared by three items once", async () => {
    const service = fakeService();
    await state().addEntries(["一", "二", "三"].map((t) => entry(`/m/新歌手 - ${t}.mp3`)), "songs");
    await state().startRun();
    expect(service.createSinger).toHaveBeenCalledTimes(1);
    expect(service.uploads.map((u) => u.singerId)).toEqual([100, 100, 100]);
    expect(state().items).toEqual([]);
    expect(state().completed.map((c) => c.title)).toEqual(["三", "二", "一"]);
    expect(state().message).toBe("正式上传完成：成功 3 首，失败 0 首。");
  });

  it("pauses with three in flight: those finish, the rest stay and a new run uploads them", async () => {
    const service = fakeService();
    await state().addEntries(Array.from({ length: 7 }, (_, i) => entry(`/m/甲 - 歌${i}.mp3`)), "songs");
    service.hold(true);
    const run = state().startRun();
    await until(() => service.inFlight() === 3);
    state().pause();
    expect(state().message).toBe("正在暂停，等待当前上传中的歌曲完成...");
    expect(state().items.filter((i) => i.status === "uploading")).toHaveLength(3);
    service.release();
    await run;
    expect(service.uploads).toHaveLength(3);
    expect(state()).toMatchObject({ paused: true, running: false });
    expect(state().message).toBe("上传已暂停：本轮完成 3/7，可以继续上传剩余项目。");
    expect(state().items.map((i) => i.status)).toEqual(["ready", "ready", "ready", "ready"]);
    service.hold(false);
    await state().startRun();
    expect(service.uploads).toHaveLength(7);
    expect(state().paused).toBe(false);
  });

  it("cancels: in-flight uploads finish, nothing else is sent", async () => {
    const service = fakeService();
    await state().addEntries(Array.from({ length: 5 }, (_, i) => entry(`/m/甲 - 歌${i}.mp3`)), "songs");
    service.hold(true);
    const run = state().startRun();
    await until(() => service.inFlight() === 3);
    state().cancel();
    service.release();
    await run;
    expect(service.uploads).toHaveLength(3);
    expect(state().message).toBe("上传已取消：本轮成功 3 首，失败 0 首，剩余项目仍保留在队列。");
    expect(state().items).toHaveLength(2);
  });

  it("fails one item among many with the service's text and shows the failed filter", async () => {
    const service = fakeService();
    await state().addEntries(Array.from({ length: 6 }, (_, i) => entry(`/m/甲 - 歌${i}.mp3`)), "songs");
    service.failOn("歌3");
    await state().startRun();
    expect(state().items).toHaveLength(1);
    expect(state().items[0]).toMatchObject({ title: "歌3", status: "failed" });
    expect(state().items[0].uploadError).toContain("空间容量不足");
    expect(state()).toMatchObject({ filter: "failed", lastRunFailed: true, message: "正式上传完成：成功 5 首，失败 1 首。" });
    service.failOn("");
    state().retryItem(state().items[0].id);
    expect(state().items[0]).toMatchObject({ status: "ready", uploadError: undefined });
    await state().startRun();
    expect(state().items).toHaveLength(0);
  });

  it("stops before anything is sent when a pre-check fails", async () => {
    const service = fakeService();
    await state().addEntries([entry("/m/甲 - 一.mp3")], "songs");
    service.failPrecheck(new Error("HTTP 413: 文件过大"));
    await state().startRun();
    expect(service.uploads).toHaveLength(0);
    expect(state().error).toContain("文件过大");
    expect(state().items[0].status).toBe("ready");
    expect(state().items[0].precheck).toBeUndefined();
    expect(state().running).toBe(false);
  });

  it("keeps refused items as ready with the service's answer", async () => {
    const service = fakeService();
    setUploadDeps({
      precheck: async (request) => ({
        allowed: request.fileName !== "甲 - 大.mp3",
        message: "空间容量不足",
        storageUsedFormatted: "",
        storageLimitFormatted: "",
        remainingFormatted: "",
      }),
    });
    await state().addEntries([entry("/m/甲 - 大.mp3"), entry("/m/甲 - 小.mp3")], "songs");
    await state().startRun();
    expect(service.uploads.map((u) => u.title)).toEqual(["小"]);
    expect(state().items[0]).toMatchObject({ title: "大", status: "ready", precheck: { allowed: false } });
  });

  it("decides duplicates, singers and albums against the whole space, asking once per name", async () => {
    const service = fakeService();
    service.singers.push({ id: 100, name: "王乐队" });
    service.albums.push({ id: 300, title: "第一张", singerId: 100 });
    service.songs.push({ id: 7, title: "街角", singerName: "王乐队", singerId: 100 });
    const findSongs = vi.fn(async (keyword: string) => service.songs.filter((song) => song.title?.includes(keyword)));
    setUploadDeps({ findSongs });
    // The snapshot holds only the newest songs and the first singers and albums: none of these.
    const newest = Array.from({ length: 50 }, (_, i) => ({ id: 1000 + i, title: `新${i}`, singerName: "别人" }));
    state().setSnapshot({ singers: [{ id: 1, name: "别人" }], albums: [], songs: newest });
    await state().addEntries([entry("/m/王乐队 - 街角.wav"), entry("/m/王乐队 - 第一张 - 新歌.wav"), entry("/m/x/王乐队 - 街角.wav")], "songs");
    expect(state().items.map((item) => [item.action, item.status, item.actionReason])).toEqual([
      ["skip", "skipped", "当前空间已存在同名歌曲（ID 7），默认跳过"],
      ["reuse", "ready", "匹配到已有歌手或专辑"],
      ["skip", "skipped", "当前空间已存在同名歌曲（ID 7），默认跳过"],
    ]);
    expect(findSongs.mock.calls.map(([keyword]) => keyword).sort()).toEqual(["新歌", "街角"]);
    await state().startRun();
    expect(service.uploads.map((upload) => [upload.title, upload.singerId, upload.albumId])).toEqual([["新歌", 100, 300]]);
    expect(service.createSinger).not.toHaveBeenCalled();
  });

  it("skips songs someone else added since planning", async () => {
    const service = fakeService();
    await state().addEntries([entry("/m/甲 - 一.mp3"), entry("/m/甲 - 二.mp3")], "songs");
    service.songs.push({ id: 9, title: "一", singerName: "甲" });
    await state().startRun();
    expect(service.uploads.map((u) => u.title)).toEqual(["二"]);
    expect(state().items[0]).toMatchObject({ status: "skipped", actionReason: "正式上传前发现当前空间已有同名歌曲，默认跳过" });
  });

  it("fails a file that changed on disk and one that cannot be read in browser preview", async () => {
    fakeService();
    await state().addEntries([entry("/m/甲 - 变.mp3", { fileSize: 99 })], "songs");
    await state().startRun();
    expect(state().items[0].uploadError).toBe("文件在加入队列后已被修改，请移出后重新添加。");
    setUploadDeps({ isDesktop: () => false });
    state().retryAllFailed();
    await state().startRun();
    expect(state().items[0].uploadError).toBe("浏览器预览模式无法读取本地真实文件，请在桌面客户端中上传。");
  });

  it("stops a run when the current space changes; the new space shows its own queue", async () => {
    const service = fakeService();
    await state().addEntries(Array.from({ length: 5 }, (_, i) => entry(`/m/甲 - 歌${i}.mp3`)), "songs");
    service.hold(true);
    const run = state().startRun();
    await until(() => service.inFlight() === 3);
    useSpaceStore.setState({ currentSpaceId: 8 });
    expect(state().spaceId).toBe(8);
    service.release();
    await run;
    await flush();
    expect(service.uploads).toHaveLength(3);
    expect(state().items).toEqual([]);
    expect(state().running).toBe(false);
  });
});

describe("the saved queue", () => {
  it("comes back with interrupted uploads ready and without in-memory parts", async () => {
    const service = fakeService();
    await state().addEntries([entry("/m/甲 - 一.mp3", { lyricBytes: new Uint8Array([65]) }), entry("/m/甲 - 二.mp3")], "songs");
    await state().addEntries([entry("picked.mp3", { browserFile: new File(["x"], "picked.mp3") })], "songs");
    service.hold(true);
    const run = state().startRun();
    await until(() => service.inFlight() === 2);
    const saved = JSON.parse(localStorage.getItem(queueKey(SPACE)) ?? "{}");
    expect(saved.items.map((i: { status: string }) => i.status)).toEqual(["ready", "ready"]);
    expect(saved.items[0].lyricBytes).toBeUndefined();
    await state().openSpace(SPACE);
    expect(state().items.map((i) => [i.title, i.status, i.source])).toEqual([
      ["一", "ready", "songs"],
      ["二", "ready", "songs"],
    ]);
    service.release();
    await run;
  });

  it("after a crash in the middle of a run, resuming uploads the rest and creates nothing twice", async () => {
    const service = fakeService();
    const createAlbum = vi.fn(async (body: { title: string; singerId?: number }) => {
      const album = { id: 300 + service.albums.length, title: body.title, singerId: body.singerId };
      service.albums.push(album);
      return album;
    });
    setUploadDeps({ createAlbum });
    await state().addEntries(
      Array.from({ length: 30 }, (_, i) => entry(`/m/崩溃乐队 - 同一专辑 - 歌${String(i).padStart(2, "0")}.mp3`)),
      "songs",
    );
    service.hold(true);
    const run = state().startRun();
    await until(() => service.inFlight() === 3);
    // What was on disk when the app died: three items in flight, saved as ready.
    const onDisk = localStorage.getItem(queueKey(SPACE)) ?? "";
    // The old run dies with the app; the service still finishes the three requests it received.
    await state().openSpace(0);
    service.release();
    service.hold(false);
    await run;

    // A new start of the app reads the saved queue.
    localStorage.setItem(queueKey(SPACE), onDisk);
    await state().openSpace(SPACE);
    expect(state().items).toHaveLength(30);
    expect(state().items.every((item) => item.status === "ready")).toBe(true);
    await state().startRun();

    const titles = service.songs.map((song) => song.title);
    expect(new Set(titles).size).toBe(30);
    expect(titles).toHaveLength(30);
    expect(service.createSinger).toHaveBeenCalledTimes(1);
    expect(createAlbum).toHaveBeenCalledTimes(1);
    expect(state().items.filter((item) => item.status === "skipped")).toHaveLength(3);
    expect(state().message).toBe("正式上传完成：成功 27 首，失败 0 首。");
  });

  it("deletes unreadable saved data and starts empty", async () => {
    localStorage.setItem(queueKey(3), "{not json");
    await state().openSpace(3);
    expect(state().items).toEqual([]);
    expect(localStorage.getItem(queueKey(3))).toBeNull();
  });
});
