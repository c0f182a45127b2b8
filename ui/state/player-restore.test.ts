import { describe, expect, it, vi } from "vitest";
import { type PlayerSong, persistableSong } from "./player-song";
import { createPlayerStore } from "./player-store";
import { localSource } from "../playback/audio-output";
import { convertFileSrc } from "../host";

const cloud = (id: number, duration = 200): PlayerSong => ({ id, sourceType: "cloud", title: `歌${id}`, duration });
const local = (path: string): PlayerSong => ({ id: path, sourceType: "local", title: path, localPath: path });

function saveSnapshot(fields: Record<string, unknown>) {
  localStorage.setItem(
    "music.player.snapshot",
    JSON.stringify({ currentIndex: 0, currentTime: 0, duration: 0, spaceId: 0, savedAt: 1, ...fields }),
  );
}

describe("persistableSong", () => {
  it("removes runtime fields and in-memory cover addresses only", () => {
    const song: PlayerSong = {
      ...cloud(1),
      lyricText: "x",
      browserObjectUrl: "blob:a",
      localAssetUrl: "http://127.0.0.1:1/token/a/a.mp3",
      coverUrl: "blob:b",
      fullCoverUrl: "http://h/c.jpg",
    };
    expect(persistableSong(song)).toEqual({ ...cloud(1), fullCoverUrl: "http://h/c.jpg" });
  });
});

describe("PlayerStore > restore", () => {
  it("plays a restored local song through this run's file address, not the one stored by the last run", () => {
    const stale = { ...local("/音乐/a.mp3"), localAssetUrl: "http://127.0.0.1:40000/0ldt0ken/L-a/a.mp3" };
    saveSnapshot({ queue: [stale, local("/音乐/b.mp3")], currentSong: stale, currentTime: 6, duration: 200 });
    const state = createPlayerStore().getState();
    Object.assign(window, { __SONWICK_DESKTOP__: true, __SONWICK_IPC__: { fileBase: "http://127.0.0.1:41000/n3wt0ken/" } });
    try {
      expect(state.currentTime).toBe(6);
      expect(state.queue.map((song) => song.localAssetUrl)).toEqual([undefined, undefined]);
      expect(localSource(state.currentSong)).toBe(convertFileSrc("/音乐/a.mp3"));
      expect(localSource(state.currentSong)).toMatch(/^http:\/\/127\.0\.0\.1:41000\/n3wt0ken\//);
    } finally {
      Object.assign(window, { __SONWICK_DESKTOP__: undefined, __SONWICK_IPC__: undefined });
    }
  });

  it.each([
    ["195 s of a 200 s song restores at 0", 195, 200, 0],
    ["7 s of an 8 s song restores at 7", 7, 8, 7],
    ["a negative position restores at 0", -3, 200, 0],
    ["an ordinary position stays", 42.5, 200, 42.5],
  ])("%s", (_name, time, duration, expected) => {
    saveSnapshot({ queue: [cloud(1, duration)], currentSong: cloud(1, duration), currentTime: time, duration });
    const state = createPlayerStore().getState();
    expect(state.currentTime).toBe(expected);
    expect(state.playing).toBe(false);
    expect(state.currentSong?.id).toBe(1);
  });

  it.each([
    ["a cloud queue of another space is not restored", [cloud(1)], 7, "3", false],
    ["a cloud queue of the current space is restored", [cloud(1)], 3, "3", true],
    ["a cloud queue saved without a space is restored", [cloud(1)], 0, "3", true],
    ["a local queue of another space is restored", [local("/a.mp3")], 7, "3", true],
  ])("%s", (_name, queue, spaceId, current, restored) => {
    localStorage.setItem("music.spaceId", current);
    saveSnapshot({ queue, currentSong: queue[0], spaceId });
    expect(createPlayerStore().getState().queue.length > 0).toBe(restored);
  });

  it.each([
    ["not JSON", "{oops"],
    ["no queue", JSON.stringify({ currentSong: cloud(1), queue: [] })],
    ["no current song", JSON.stringify({ queue: [cloud(1)] })],
  ])("a snapshot with %s restores nothing", (_name, raw) => {
    localStorage.setItem("music.player.snapshot", raw);
    const state = createPlayerStore().getState();
    expect(state).toMatchObject({ queue: [], currentSong: null, currentIndex: -1 });
  });

  it("clamps the index and takes the duration from the song when none is stored", () => {
    saveSnapshot({ queue: [cloud(1), cloud(2, 180)], currentSong: cloud(1), currentIndex: 9, duration: 0 });
    const state = createPlayerStore().getState();
    expect(state.currentIndex).toBe(1);
    expect(state.currentSong?.id).toBe(2);
    expect(state.duration).toBe(180);
  });

  it("resumePlayback false restores nothing; resumeProgress false restores at 0", () => {
    saveSnapshot({ queue: [cloud(1)], currentSong: cloud(1), currentTime: 50, duration: 200 });
    localStorage.setItem("music.settings.resumePlayback", "false");
    expect(createPlayerStore().getState().queue).toEqual([]);
    localStorage.setItem("music.settings.resumePlayback", "true");
    localStorage.setItem("music.settings.resumeProgress", "false");
    const state = createPlayerStore().getState();
    expect(state.queue).toHaveLength(1);
    expect(state.currentTime).toBe(0);
  });

  it("writes the near-end position as 0", () => {
    const store = createPlayerStore();
    store.getState().setQueueAndPlay([cloud(1)]);
    store.getState().setDuration(200);
    store.setState({ currentTime: 195 });
    store.getState().setDuration(200);
    expect(JSON.parse(localStorage.getItem("music.player.snapshot")!).currentTime).toBe(0);
  });

  it("the snapshot round-trips queue, index, position and space", () => {
    localStorage.setItem("music.spaceId", "4");
    const store = createPlayerStore();
    store.getState().setQueueAndPlay([cloud(1), { ...cloud(2), lyricText: "词" }], 1);
    store.getState().setDuration(200);
    store.setState({ currentTime: 61 });
    store.getState().setDuration(200);
    const saved = JSON.parse(localStorage.getItem("music.player.snapshot")!);
    expect(saved).toMatchObject({ currentIndex: 1, currentTime: 61, duration: 200, spaceId: 4 });
    expect(saved.queue[1].lyricText).toBeUndefined();
    const state = createPlayerStore().getState();
    expect(state).toMatchObject({ currentIndex: 1, currentTime: 61, duration: 200, nextUpQueue: [] });
  });
});

describe("PlayerStore > preferences", () => {
  it.each([
    [{ volume: "loud" }, 0.75],
    [{ volume: 1.7 }, 1],
    [{ volume: -2 }, 0],
    [{ volume: 0.3 }, 0.3],
  ])("stored %j reads as volume %s", (stored, volume) => {
    localStorage.setItem("music.player.preferences", JSON.stringify(stored));
    expect(createPlayerStore().getState().volume).toBe(volume);
  });

  it("an unknown play mode reads as list_loop; a truthy lyrics flag as open", () => {
    localStorage.setItem("music.player.preferences", JSON.stringify({ playMode: "shuffle", desktopLyricsOpen: 1 }));
    expect(createPlayerStore().getState()).toMatchObject({ playMode: "list_loop", desktopLyricsOpen: true });
  });
});

describe("PlayerStore > recent plays", () => {
  it("the same cloud song in two spaces gives two entries; again in one space moves it first", () => {
    vi.useFakeTimers();
    const store = createPlayerStore();
    localStorage.setItem("music.spaceId", "1");
    vi.setSystemTime(1000);
    store.getState().setQueueAndPlay([cloud(1), cloud(2)]);
    store.getState().playAt(1);
    localStorage.setItem("music.spaceId", "2");
    store.getState().playAt(0);
    localStorage.setItem("music.spaceId", "1");
    vi.setSystemTime(2000);
    store.getState().playAt(0);
    const recent = store.getState().recentSongs.map((r) => [r.song.id, r.spaceId, r.playedAt]);
    expect(recent).toEqual([
      [1, 1, 2000],
      [1, 2, 1000],
      [2, 1, 1000],
    ]);
    vi.useRealTimers();
  });

  it("never holds more than 30 entries and reads them back", () => {
    const store = createPlayerStore();
    const songs = Array.from({ length: 35 }, (_, i) => cloud(i + 1));
    store.getState().setQueueAndPlay(songs);
    for (let i = 1; i < 35; i += 1) store.getState().playAt(i);
    expect(store.getState().recentSongs).toHaveLength(30);
    expect(store.getState().recentSongs[0].song.id).toBe(35);
    expect(createPlayerStore().getState().recentSongs).toHaveLength(30);
  });

  it("reads bad entries leniently", () => {
    localStorage.setItem(
      "music.player.recent",
      JSON.stringify([{ song: cloud(1), playedAt: "x" }, { playedAt: 3 }, { song: { ...cloud(2), lyricText: "a" }, spaceId: 5 }]),
    );
    expect(createPlayerStore().getState().recentSongs).toEqual([
      { song: cloud(1), playedAt: 0, spaceId: 0 },
      { song: cloud(2), playedAt: 0, spaceId: 5 },
    ]);
    localStorage.setItem("music.player.recent", JSON.stringify({ not: "a list" }));
    expect(createPlayerStore().getState().recentSongs).toEqual([]);
  });
});
