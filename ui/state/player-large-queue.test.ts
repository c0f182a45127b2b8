import { clear, createStore as createIdbStore } from "idb-keyval";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PlayerSong } from "./player-song";
import { createPlayerStore } from "./player-store";
import { storedChunkCount, storedQueueKeys } from "./player-queue-db";
import { INLINE_QUEUE_SONGS, RETIRED_KEEP_MS } from "./player-snapshot-writer";

const SNAPSHOT = "music.player.snapshot";

const local = (n: number, tag = ""): PlayerSong => ({
  id: `/音乐/合集 ${tag}/${n}.flac`,
  sourceType: "local",
  title: `本地歌曲${tag}${n}`,
  singerName: "歌手",
  albumName: "专辑",
  duration: 200,
  localPath: `/音乐/合集 ${tag}/${n}.flac`,
  fileFormat: "flac",
  localAssetUrl: `http://127.0.0.1:1/t/${n}.flac`,
});
const cloud = (id: number): PlayerSong => ({ id, sourceType: "cloud", title: `云${id}`, duration: 200 });
const queueOf = (length: number, tag = "") => Array.from({ length }, (_, n) => local(n, tag));

interface Snapshot {
  currentSong: PlayerSong;
  queue: PlayerSong[];
  currentIndex: number;
  currentTime: number;
  storedQueue?: { key: string; count: number; cloud: boolean };
}
const snapshot = () => JSON.parse(localStorage.getItem(SNAPSHOT) ?? "null") as Snapshot | null;

/** Plays the queue from the index at the position and waits until it is stored. */
async function played(queue: PlayerSong[], index: number, position = 0) {
  const store = createPlayerStore();
  store.getState().setQueueAndPlay(queue, index);
  store.setState({ currentTime: position });
  await store.getState().flushSnapshot();
  return store;
}

/** A new start: the store as the main window creates it, then with its stored queue read. */
async function restarted() {
  const store = createPlayerStore();
  const before = store.getState();
  await store.getState().loadStoredQueue();
  return { before, store };
}

beforeEach(async () => {
  await clear(createIdbStore("music-player-queue", "queues"));
});

afterEach(() => {
  vi.useRealTimers();
});

describe("PlayerStore > a queue too large for local storage", () => {
  it("keeps 10,000 songs in IndexedDB and only a small snapshot naming them in local storage", async () => {
    await played(queueOf(10_000), 6_543, 42);
    const raw = localStorage.getItem(SNAPSHOT)!;
    expect(raw.length).toBeLessThan(2_000);
    const saved = snapshot()!;
    expect(saved).toMatchObject({ currentIndex: 6_543, currentTime: 42, duration: 200, storedQueue: { count: 10_000, cloud: false } });
    expect(saved.queue).toEqual([saved.currentSong]);
    expect(saved.currentSong).toMatchObject({ id: local(6_543).id });
    expect(saved.currentSong).not.toHaveProperty("localAssetUrl");
    expect(await storedQueueKeys()).toEqual([saved.storedQueue!.key]);
  });

  it("restarts with the song in place, paused, and then the whole queue around it", async () => {
    await played(queueOf(10_000), 6_543, 42);
    const { before, store } = await restarted();
    expect(before).toMatchObject({ currentIndex: 0, currentTime: 42, duration: 200, playing: false });
    expect(before.currentSong).toMatchObject({ id: local(6_543).id });
    expect(before.queue).toEqual([before.currentSong]);
    const after = store.getState();
    expect(after.queue).toHaveLength(10_000);
    expect(after.currentIndex).toBe(6_543);
    expect(after.currentSong).toBe(before.currentSong);
    expect(after.queue[6_543]).toBe(after.currentSong);
    expect(after.queue[9_999]).toEqual((({ localAssetUrl, ...kept }) => kept)(local(9_999)));
    expect(after).toMatchObject({ playing: false, currentTime: 42, playVersion: before.playVersion });
  });

  it("while the queue stays the same, positions and steps rewrite the snapshot only", async () => {
    const store = await played(queueOf(2_000), 10);
    const [key] = await storedQueueKeys();
    store.getState().setCurrentTime(80);
    expect(snapshot()).toMatchObject({ currentIndex: 10, currentTime: 80, storedQueue: { key } });
    store.getState().playNext();
    expect(snapshot()).toMatchObject({ currentIndex: 11, currentTime: 0, storedQueue: { key } });
    await store.getState().flushSnapshot();
    expect(await storedQueueKeys()).toEqual([key]);
  });

  it("writes before the stored queue is read keep naming it, at the song's index in it", async () => {
    await played(queueOf(3_000), 2_500, 30);
    const store = createPlayerStore();
    store.getState().setDuration(201);
    store.getState().setCurrentTime(31);
    expect(snapshot()).toMatchObject({ currentIndex: 2_500, duration: 201, storedQueue: { count: 3_000 } });
    await store.getState().loadStoredQueue();
    expect(store.getState()).toMatchObject({ currentIndex: 2_500, duration: 201 });
    expect(store.getState().queue).toHaveLength(3_000);
  });

  it("a queue chosen before the stored one is read stays", async () => {
    await played(queueOf(3_000), 5);
    const store = createPlayerStore();
    const load = store.getState().loadStoredQueue();
    store.getState().setQueueAndPlay([cloud(1), cloud(2)], 1);
    await load;
    expect(store.getState().queue.map((song) => song.id)).toEqual([1, 2]);
    expect(snapshot()).toMatchObject({ currentIndex: 1, queue: [{ id: 1 }, { id: 2 }] });
    expect(snapshot()).not.toHaveProperty("storedQueue");
  });

  it("a kill before the next queue is stored restarts with the last one stored, whole", async () => {
    const store = await played(queueOf(3_000, "甲"), 100, 12);
    const stored = localStorage.getItem(SNAPSHOT);
    // A new queue whose record is still being encoded when the app dies: the snapshot still names the first.
    store.getState().setQueueAndPlay(queueOf(3_000, "乙"), 7);
    expect(localStorage.getItem(SNAPSHOT)).toBe(stored);
    const { store: next } = await restarted();
    const state = next.getState();
    expect(state.queue).toHaveLength(3_000);
    expect(state.queue.every((song) => song.title.startsWith("本地歌曲甲"))).toBe(true);
    expect(state).toMatchObject({ currentIndex: 100, currentTime: 12, currentSong: { title: "本地歌曲甲100" } });
    await store.getState().flushSnapshot();
  });

  it("a snapshot lost by local storage after a kill still finds the queue it names", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    const store = await played(queueOf(3_000, "甲"), 100, 12);
    const first = localStorage.getItem(SNAPSHOT)!;
    store.getState().setQueueAndPlay(queueOf(3_000, "乙"), 7);
    await store.getState().flushSnapshot();
    expect(snapshot()!.currentSong.title).toBe("本地歌曲乙7");
    // Local storage loses its last second of writes: the older snapshot comes back.
    vi.setSystemTime(Date.now() + RETIRED_KEEP_MS / 2);
    store.getState().setQueueAndPlay(queueOf(3_000, "丙"), 3);
    await store.getState().flushSnapshot();
    localStorage.setItem(SNAPSHOT, first);
    const state = (await restarted()).store.getState();
    expect(state.queue.every((song) => song.title.startsWith("本地歌曲甲"))).toBe(true);
    expect(state).toMatchObject({ currentIndex: 100, currentSong: { title: "本地歌曲甲100" } });
  });

  it("a start removes the stored queues its snapshot does not name; a running app keeps a retired one for a while", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    const store = await played(queueOf(1_000, "甲"), 1);
    store.getState().setQueueAndPlay(queueOf(1_000, "乙"), 2);
    await store.getState().flushSnapshot();
    expect(await storedQueueKeys()).toHaveLength(2);
    vi.setSystemTime(Date.now() + RETIRED_KEEP_MS + 1);
    store.getState().setQueueAndPlay(queueOf(1_000, "丙"), 3);
    await store.getState().flushSnapshot();
    const names = () => snapshot()!.storedQueue!.key;
    expect(await storedQueueKeys()).toHaveLength(2);
    expect(await storedQueueKeys()).toContain(names());
    await restarted();
    expect(await storedQueueKeys()).toEqual([names()]);
    expect(await storedChunkCount()).toBe(1);
  });

  it("a missing stored queue leaves the restored song alone, and the next write stores it so", async () => {
    await played(queueOf(1_000), 400, 9);
    await clear(createIdbStore("music-player-queue", "queues"));
    const { store } = await restarted();
    expect(store.getState()).toMatchObject({ currentIndex: 0, currentTime: 9, currentSong: { title: "本地歌曲400" } });
    expect(store.getState().queue).toHaveLength(1);
    expect(snapshot()).toMatchObject({ currentIndex: 0, queue: [{ title: "本地歌曲400" }] });
    expect(snapshot()).not.toHaveProperty("storedQueue");
  });

  it.each([
    ["with a cloud song is not restored in another space", true, "8", false],
    ["with a cloud song is restored in its own space", true, "3", true],
    ["of local songs only is restored in another space", false, "8", true],
  ])("a stored queue %s", async (_name, withCloud, spaceNow, restored) => {
    localStorage.setItem("music.spaceId", "3");
    const queue = queueOf(1_000);
    if (withCloud) queue[999] = cloud(5);
    await played(queue, 0);
    localStorage.setItem("music.spaceId", spaceNow);
    const { store } = await restarted();
    expect(store.getState().queue.length).toBe(restored ? 1_000 : 0);
  });

  it.each([
    ["at the limit is written inline", INLINE_QUEUE_SONGS, false],
    ["one over the limit is stored", INLINE_QUEUE_SONGS + 1, true],
  ])("a queue %s", async (_name, length, storedApart) => {
    await played(queueOf(length), 0);
    expect(snapshot()!.queue).toHaveLength(storedApart ? 1 : length);
    expect(!!snapshot()!.storedQueue).toBe(storedApart);
    expect((await restarted()).store.getState().queue).toHaveLength(length);
  });

  it("a changed song field re-encodes only the chunks holding it", async () => {
    const queue = queueOf(5_000);
    const store = await played(queue, 1_500);
    const stringify = vi.spyOn(JSON, "stringify");
    store.getState().mergeCurrentSongMetadata(queue[1_500].id, { title: "新标题" });
    await store.getState().flushSnapshot();
    const encodedLists = stringify.mock.calls.filter(([value]) => Array.isArray(value) && value.length > 1);
    expect(encodedLists).toHaveLength(1);
    stringify.mockRestore();
    const state = (await restarted()).store.getState();
    expect(state.queue[1_500].title).toBe("新标题");
    expect(state.queue[1_499].title).toBe("本地歌曲1499");
  });

  it.each<[string, Partial<PlayerSong>, number, boolean]>([
    ["a lyric, which is not stored, writes nothing new", { lyricText: "歌词" }, 0, false],
    ["a new title stores that one chunk again with a new record", { title: "新标题" }, 1, true],
  ])("a change of the current song's fields: %s", async (_name, fields, addedChunks, newRecord) => {
    const queue = queueOf(5_000);
    const store = await played(queue, 1_500);
    const [key] = await storedQueueKeys();
    const chunks = await storedChunkCount();
    store.getState().mergeCurrentSongMetadata(queue[1_500].id, fields);
    await store.getState().flushSnapshot();
    expect(await storedChunkCount()).toBe(chunks + addedChunks);
    expect(snapshot()!.storedQueue!.key !== key).toBe(newRecord);
    const state = (await restarted()).store.getState();
    expect(state.queue[1_500].title).toBe(fields.title ?? "本地歌曲1500");
    expect(state.queue[1_500]).not.toHaveProperty("lyricText");
  });

  it("a sign-out while the stored queue is read drops its cloud songs", async () => {
    const queue = queueOf(1_000);
    queue[10] = cloud(7);
    await played(queue, 0);
    const store = createPlayerStore();
    const load = store.getState().loadStoredQueue();
    store.getState().clearCloudQueue();
    await load;
    expect(store.getState().queue).toHaveLength(999);
    expect(store.getState().queue.some((song) => song.sourceType !== "local")).toBe(false);
  });

  it("emptying the queue removes the snapshot; the stored queue goes once nothing can name it", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    const store = await played(queueOf(1_000), 0);
    store.getState().clearQueue();
    expect(localStorage.getItem(SNAPSHOT)).toBeNull();
    vi.setSystemTime(Date.now() + RETIRED_KEEP_MS + 1);
    await restarted();
    expect(await storedQueueKeys()).toEqual([]);
    expect(await storedChunkCount()).toBe(0);
  });
});
