import { afterEach, describe, expect, it, vi } from "vitest";
import type { PlayMode } from "./play-mode";
import type { PlayerSong } from "./player-song";
import { createPlayerStore, STOP_AUDIO_EVENT } from "./player-store";

const cloud = (id: number, extra: Partial<PlayerSong> = {}): PlayerSong => ({
  id,
  sourceType: "cloud",
  title: `云端${id}`,
  duration: 200,
  ...extra,
});
const local = (path: string, extra: Partial<PlayerSong> = {}): PlayerSong => ({
  id: path,
  sourceType: "local",
  title: path,
  localPath: path,
  duration: 100,
  ...extra,
});
const [A, B, C, D, E] = [1, 2, 3, 4, 5].map((id) => cloud(id));
const titles = (songs: PlayerSong[]) => songs.map((s) => s.id);

function storeWith(queue: PlayerSong[], index = 0, mode: PlayMode = "list_loop") {
  const store = createPlayerStore();
  store.getState().setPlayMode(mode);
  store.getState().setQueueAndPlay(queue, index);
  return store;
}

afterEach(() => vi.useRealTimers());

describe("PlayerStore > play modes", () => {
  it.each<[PlayMode, number, number | "stop", number | "stop"]>([
    ["list_loop", 0, 1, 2],
    ["list_loop", 2, 0, 1],
    ["sequential", 0, 1, "stop"],
    ["sequential", 2, "stop", 1],
    ["single_loop", 1, 1, 1],
  ])("%s from index %s: next %s, previous %s", (mode, start, next, prev) => {
    const forward = storeWith([A, B, C], start, mode);
    forward.getState().playNext();
    const fs = forward.getState();
    if (next === "stop") {
      expect(fs.playing).toBe(false);
      expect(fs.currentIndex).toBe(start);
      expect(fs.currentTime).toBe(0);
    } else {
      expect(fs.currentIndex).toBe(next);
      expect(fs.playing).toBe(true);
    }
    const backward = storeWith([A, B, C], start, mode);
    backward.getState().playPrev();
    const bs = backward.getState();
    if (prev === "stop") {
      expect(bs.playing).toBe(false);
      expect(bs.currentIndex).toBe(start);
    } else {
      expect(bs.currentIndex).toBe(prev);
    }
  });

  it("sequential: the end of the last song stops with it selected at 0 s", () => {
    const store = storeWith([A, B], 1, "sequential");
    store.getState().setCurrentTime(150);
    store.getState().playNext();
    expect(store.getState()).toMatchObject({ playing: false, currentIndex: 1, currentTime: 0 });
    expect(store.getState().currentSong?.id).toBe(2);
  });

  it("single_loop restarts the same song and moves it to the front of recent plays", () => {
    const store = storeWith([A, B], 0, "single_loop");
    store.getState().playAt(1);
    store.getState().playAt(0);
    const version = store.getState().playVersion;
    store.getState().playNext();
    expect(store.getState().currentIndex).toBe(0);
    expect(store.getState().playVersion).toBe(version + 1);
    store.getState().playAt(1);
    store.getState().playPrev();
    expect(store.getState().currentIndex).toBe(1);
    expect(store.getState().recentSongs[0].song.id).toBe(2);
  });

  it("single_loop still takes a queued next-up song first", () => {
    const store = storeWith([A, B, C], 0, "single_loop");
    store.getState().playNextAfterCurrent(C);
    store.getState().playNext();
    expect(store.getState().currentSong?.id).toBe(3);
  });

  it("random with one song replays it", () => {
    const store = storeWith([A], 0, "random");
    store.getState().playNext();
    expect(store.getState().currentIndex).toBe(0);
    expect(store.getState().playVersion).toBe(2);
  });

  it("random with two songs always gives the other one", () => {
    const store = storeWith([A, B], 0, "random");
    for (let i = 0; i < 10; i += 1) {
      const before = store.getState().currentIndex;
      store.getState().playNext();
      expect(store.getState().currentIndex).toBe(1 - before);
    }
  });

  it("random draws again until the index differs", () => {
    const random = vi.spyOn(Math, "random").mockReturnValueOnce(0).mockReturnValueOnce(0).mockReturnValue(0.7);
    const store = storeWith([A, B, C], 0, "random");
    store.getState().playNext();
    expect(store.getState().currentIndex).toBe(2);
    expect(random).toHaveBeenCalledTimes(3);
  });

  it("random play goes exactly to the song drawn ahead", () => {
    const random = vi.spyOn(Math, "random").mockReturnValueOnce(0.5).mockReturnValue(0.1);
    const store = storeWith([A, B, C, D, E], 0, "random");
    expect(store.getState().drawNext()).toBe(2);
    expect(store.getState().drawNext()).toBe(2);
    store.getState().playNext();
    expect(store.getState().currentSong?.id).toBe(3);
    expect(random).toHaveBeenCalledTimes(1);
  });

  it.each<{ name: string; change: (store: ReturnType<typeof storeWith>) => void }>([
    { name: "a song added to the queue", change: (store) => store.getState().appendToQueue([cloud(6)]) },
    { name: "the drawn song removed from the queue", change: (store) => store.getState().removeFromQueue(2) },
    { name: "the drawn song moved elsewhere in the queue", change: (store) => store.getState().moveInQueue(2, 4) },
    { name: "another song started", change: (store) => store.getState().playAt(1) },
  ])("random play draws again after $name", ({ change }) => {
    vi.spyOn(Math, "random").mockReturnValueOnce(0.5).mockReturnValue(0.9);
    const store = storeWith([A, B, C, D, E], 0, "random");
    store.getState().drawNext();
    change(store);
    const redrawn = store.getState().drawNext();
    expect(redrawn).not.toBeNull();
    expect(store.getState().drawnNext?.song).toBe(store.getState().queue[redrawn ?? -1]);
    expect(Math.random).toHaveBeenCalledTimes(2);
  });

  it("a change of song fields keeps the draw", () => {
    const store = storeWith([A, B, C, D, E], 0, "random");
    const drawn = store.getState().drawNext();
    store.getState().setCurrentSongLyricText(1, "[00:01]歌词");
    expect(store.getState().drawNext()).toBe(drawn);
  });

  it.each<PlayMode>(["list_loop", "single_loop", "sequential"])("%s draws nothing ahead", (mode) => {
    const store = storeWith([A, B, C], 0, mode);
    expect(store.getState().drawNext()).toBeNull();
    expect(store.getState().drawnNext).toBeNull();
  });

  it("an empty queue gives no next and no previous", () => {
    const store = createPlayerStore();
    store.getState().playNext();
    store.getState().playPrev();
    expect(store.getState()).toMatchObject({ currentSong: null, currentIndex: -1, playing: false });
  });
});

describe("PlayerStore > next up", () => {
  it("queued songs form one run after the current song, in queuing order", () => {
    const store = storeWith([A, B, C, D], 0);
    store.getState().playNextAfterCurrent(C);
    expect(titles(store.getState().queue)).toEqual([1, 3, 2, 4]);
    expect(titles(store.getState().nextUpQueue)).toEqual([3]);
    store.getState().playNextAfterCurrent(E);
    expect(titles(store.getState().queue)).toEqual([1, 3, 5, 2, 4]);
    expect(store.getState().currentSong?.id).toBe(1);
    expect(store.getState().playVersion).toBe(1);
    const order: PlayerSong["id"][] = [];
    for (let i = 0; i < 3; i += 1) {
      store.getState().playNext();
      order.push(store.getState().currentSong!.id);
    }
    expect(order).toEqual([3, 5, 2]);
    expect(store.getState().nextUpQueue).toEqual([]);
  });

  it("queuing the same song twice moves it to the end of the run", () => {
    const store = storeWith([A, B, C, D], 0);
    store.getState().playNextAfterCurrent(C);
    store.getState().playNextAfterCurrent(D);
    store.getState().playNextAfterCurrent(C);
    expect(titles(store.getState().queue)).toEqual([1, 4, 3, 2]);
    expect(titles(store.getState().nextUpQueue)).toEqual([4, 3]);
  });

  it("queuing the current song does nothing", () => {
    const store = storeWith([A, B], 0);
    store.getState().playNextAfterCurrent(A);
    expect(titles(store.getState().queue)).toEqual([1, 2]);
    expect(store.getState().nextUpQueue).toEqual([]);
  });

  it("queuing with nothing playing starts the song alone", () => {
    const store = createPlayerStore();
    store.getState().playNextAfterCurrent(cloud(9, { lyricText: "x" }));
    expect(store.getState()).toMatchObject({ currentIndex: 0, playing: true });
    expect(titles(store.getState().queue)).toEqual([9]);
    expect(store.getState().currentSong?.lyricText).toBeUndefined();
  });

  it("a next-up song no longer in the queue is inserted after the current one", () => {
    const store = storeWith([A, B, C], 0);
    store.getState().playNextAfterCurrent(E);
    store.getState().removeFromQueue(1);
    expect(titles(store.getState().nextUpQueue)).toEqual([]);
    store.setState({ nextUpQueue: [D] });
    store.getState().playNext();
    expect(titles(store.getState().queue)).toEqual([1, 4, 2, 3]);
    expect(store.getState().currentIndex).toBe(1);
  });

  it("playAt takes the chosen song out of next up", () => {
    const store = storeWith([A, B, C, D], 0);
    store.getState().playNextAfterCurrent(C);
    store.getState().playNextAfterCurrent(D);
    store.getState().playAt(2);
    expect(titles(store.getState().nextUpQueue)).toEqual([3]);
  });

  it("playPrev leaves next up alone", () => {
    const store = storeWith([A, B, C], 1);
    store.getState().playNextAfterCurrent(A);
    store.getState().playPrev();
    expect(titles(store.getState().nextUpQueue)).toEqual([1]);
  });
});

describe("PlayerStore > removeFromQueue", () => {
  it("removing the playing song continues with the next at 0 s", () => {
    const store = storeWith([A, B, C], 1);
    store.getState().setCurrentTime(40);
    const version = store.getState().playVersion;
    store.getState().removeFromQueue(1);
    expect(store.getState()).toMatchObject({ currentIndex: 1, currentTime: 0, playing: true, duration: 200 });
    expect(store.getState().currentSong?.id).toBe(3);
    expect(store.getState().playVersion).toBe(version + 1);
  });

  it("removing the playing last song continues with the new last song from its beginning", () => {
    const store = storeWith([A, B, C], 2);
    store.getState().removeFromQueue(2);
    expect(store.getState().currentSong?.id).toBe(2);
    expect(store.getState().currentIndex).toBe(1);
    expect(store.getState().currentTime).toBe(0);
  });

  it("removing an earlier song keeps the playing one at its position", () => {
    const store = storeWith([A, B, C], 1);
    store.getState().setCurrentTime(40);
    const version = store.getState().playVersion;
    store.getState().removeFromQueue(0);
    expect(store.getState()).toMatchObject({ currentIndex: 0, currentTime: 40, playVersion: version });
    expect(store.getState().currentSong?.id).toBe(2);
  });

  it("does not add a recent play", () => {
    const store = storeWith([A, B], 0);
    store.getState().removeFromQueue(0);
    expect(store.getState().recentSongs).toHaveLength(1);
  });

  it("removing the only song empties everything and deletes the snapshot", () => {
    const store = storeWith([A], 0);
    expect(localStorage.getItem("music.player.snapshot")).not.toBeNull();
    store.getState().removeFromQueue(0);
    expect(store.getState()).toMatchObject({
      queue: [],
      currentSong: null,
      currentIndex: -1,
      playing: false,
      currentTime: 0,
      duration: 0,
    });
    expect(localStorage.getItem("music.player.snapshot")).toBeNull();
  });

  it("an index outside the queue removes nothing", () => {
    const store = storeWith([A, B], 0);
    store.getState().removeFromQueue(5);
    expect(titles(store.getState().queue)).toEqual([1, 2]);
  });
});

describe("PlayerStore > operations", () => {
  it("setQueueAndPlay ignores an index without an element", () => {
    const store = createPlayerStore();
    store.getState().setQueueAndPlay([A], 3);
    expect(store.getState().currentSong).toBeNull();
  });

  it("setCurrentSong finds the song in the list by id, else plays it at 0", () => {
    const store = createPlayerStore();
    store.getState().setCurrentSong(C, [A, B, C]);
    expect(store.getState().currentIndex).toBe(2);
    store.getState().setCurrentSong(E, []);
    expect(titles(store.getState().queue)).toEqual([5]);
    expect(store.getState().currentIndex).toBe(0);
  });

  it.each([
    ["true", true],
    ["false", false],
    ["yes", false],
  ])("auto-open setting %s sets queueOpen to %s", (value, open) => {
    localStorage.setItem("music.settings.autoOpenQueue", value);
    const store = createPlayerStore();
    store.getState().toggleQueue(!open);
    store.getState().setQueueAndPlay([A, B]);
    expect(store.getState().queueOpen).toBe(open);
  });

  it.each([
    [0.4, 0.4],
    [1.7, 1],
    [-2, 0],
    [Number.NaN, 0.75],
  ])("setVolume(%s) stores %s", (input, stored) => {
    const store = createPlayerStore();
    store.getState().setVolume(input);
    expect(store.getState().volume).toBe(stored);
    expect(JSON.parse(localStorage.getItem("music.player.preferences")!)).toEqual({
      volume: stored,
      playMode: "list_loop",
      desktopLyricsOpen: false,
    });
  });

  it("toggles invert without an argument and set with one", () => {
    const store = createPlayerStore();
    store.getState().toggleQueue();
    store.getState().toggleImmersive(true);
    store.getState().toggleDesktopLyrics();
    store.getState().toggleDesktopLyrics(true);
    expect(store.getState()).toMatchObject({ queueOpen: true, immersiveOpen: true, desktopLyricsOpen: true });
  });

  it("lyric text lands on the current song and its queue entries only", () => {
    const store = storeWith([A, B, A], 0);
    store.getState().setCurrentSongLyricText(2, "wrong");
    store.getState().setCurrentSongLyricText(1, "[00:01]词");
    expect(store.getState().currentSong?.lyricText).toBe("[00:01]词");
    expect(store.getState().queue.map((s) => s.lyricText)).toEqual(["[00:01]词", undefined, "[00:01]词"]);
  });

  it("merged metadata is written to the snapshot", () => {
    const store = storeWith([local("/m/a.mp3")], 0);
    store.getState().mergeCurrentSongMetadata("/m/a.mp3", { localMetadataKey: "k" });
    const snapshot = JSON.parse(localStorage.getItem("music.player.snapshot")!);
    expect(snapshot.currentSong.localMetadataKey).toBe("k");
  });

  it("setCurrentTime writes the snapshot at most every 1500 ms", () => {
    vi.useFakeTimers();
    vi.setSystemTime(10_000);
    const store = storeWith([A], 0);
    const stored = () => JSON.parse(localStorage.getItem("music.player.snapshot")!).currentTime;
    store.getState().setCurrentTime(1);
    expect(stored()).toBe(1);
    vi.setSystemTime(11_000);
    store.getState().setCurrentTime(2);
    expect(stored()).toBe(1);
    vi.setSystemTime(12_500);
    store.getState().setCurrentTime(3);
    expect(stored()).toBe(3);
    store.getState().setDuration(210);
    expect(JSON.parse(localStorage.getItem("music.player.snapshot")!).duration).toBe(210);
  });

  it.each([
    ["the play button", (store: ReturnType<typeof storeWith>) => store.getState().togglePlaying()],
    ["the audio output", (store: ReturnType<typeof storeWith>) => store.getState().setPlaying(false)],
  ])("a pause by %s stores the position it paused at, between throttled writes", (_name, pause) => {
    vi.useFakeTimers();
    vi.setSystemTime(10_000);
    const store = storeWith([A], 0);
    store.getState().setPlaying(true);
    store.getState().setCurrentTime(5);
    vi.setSystemTime(10_600);
    store.getState().setCurrentTime(6.2);
    expect(JSON.parse(localStorage.getItem("music.player.snapshot")!).currentTime).toBe(5);
    pause(store);
    expect(store.getState().playing).toBe(false);
    expect(JSON.parse(localStorage.getItem("music.player.snapshot")!).currentTime).toBe(6.2);
  });

  it("clearPlaybackCache forgets the snapshot, recent plays and next up but keeps the queue", () => {
    const store = storeWith([A, B, C], 0);
    store.getState().playNextAfterCurrent(C);
    store.getState().clearPlaybackCache();
    expect(localStorage.getItem("music.player.snapshot")).toBeNull();
    expect(localStorage.getItem("music.player.recent")).toBeNull();
    expect(store.getState()).toMatchObject({ recentSongs: [], nextUpQueue: [] });
    expect(store.getState().queue).toHaveLength(3);
    store.getState().setCurrentTime(5);
    expect(localStorage.getItem("music.player.snapshot")).not.toBeNull();
  });
});

describe("PlayerStore > clearCloudQueue", () => {
  it("keeps a playing local song going with only the local songs around it", () => {
    const store = storeWith([A, local("/a.mp3"), B, local("/b.mp3")], 1);
    store.getState().setCurrentTime(30);
    // The audio output answers the stop event by reporting 0 s.
    const stop = vi.fn(() => store.getState().setCurrentTime(0));
    window.addEventListener(STOP_AUDIO_EVENT, stop);
    store.getState().clearCloudQueue();
    window.removeEventListener(STOP_AUDIO_EVENT, stop);
    expect(stop).toHaveBeenCalledTimes(1);
    expect(titles(store.getState().queue)).toEqual(["/a.mp3", "/b.mp3"]);
    expect(store.getState()).toMatchObject({ currentIndex: 0, playing: true, currentTime: 30 });
  });

  it("with a playing cloud song makes the first local song current, paused at 0", () => {
    const store = storeWith([A, local("/a.mp3"), B], 2);
    store.getState().toggleQueue(true);
    store.getState().clearCloudQueue();
    expect(store.getState()).toMatchObject({
      currentIndex: 0,
      playing: false,
      currentTime: 0,
      duration: 100,
      queueOpen: false,
    });
    expect(store.getState().currentSong?.id).toBe("/a.mp3");
  });

  it("with only cloud songs empties everything and turns desktop lyrics off", () => {
    const store = storeWith([A, B], 0);
    store.getState().toggleDesktopLyrics(true);
    store.getState().clearCloudQueue();
    expect(store.getState()).toMatchObject({ queue: [], currentSong: null, currentIndex: -1, desktopLyricsOpen: false });
    expect(localStorage.getItem("music.player.snapshot")).toBeNull();
    expect(JSON.parse(localStorage.getItem("music.player.preferences")!).desktopLyricsOpen).toBe(false);
  });

  it("does nothing at all without cloud songs", () => {
    const store = storeWith([local("/a.mp3")], 0);
    const version = store.getState().playVersion;
    const stop = vi.fn();
    window.addEventListener(STOP_AUDIO_EVENT, stop);
    store.getState().clearCloudQueue();
    window.removeEventListener(STOP_AUDIO_EVENT, stop);
    expect(stop).not.toHaveBeenCalled();
    expect(store.getState().playVersion).toBe(version);
  });
});
