import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startDesktopLyricsChannel } from "./desktop-lyrics-bridge";
import { COMMAND_RECORD_KEY, SNAPSHOT_RECORD_KEY, readSnapshot } from "../state/desktop-lyrics-records";
import type { PlayerSong } from "../state/player-song";
import { createPlayerStore } from "../state/player-store";

const songs: PlayerSong[] = [1, 2, 3].map((id) => ({ id, sourceType: "cloud", title: `云端${id}`, duration: 200 }));

function storeWithQueue() {
  const store = createPlayerStore();
  store.getState().setQueueAndPlay(songs, 0);
  return store;
}

const command = (id: number, name: string) => localStorage.setItem(COMMAND_RECORD_KEY, JSON.stringify({ id, command: name }));

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe("DesktopLyricsBridge > command channel", () => {
  it("never runs the command stored before it started", () => {
    command(100, "next");
    const store = storeWithQueue();
    const stop = startDesktopLyricsChannel(store);
    vi.advanceTimersByTime(1000);
    expect(store.getState().currentIndex).toBe(0);
    stop();
  });

  it.each<[string, (store: ReturnType<typeof storeWithQueue>) => unknown, unknown]>([
    ["next", (s) => s.getState().currentIndex, 1],
    ["prev", (s) => s.getState().currentIndex, 2],
    ["toggle-play", (s) => s.getState().playing, false],
    ["close", (s) => s.getState().desktopLyricsOpen, false],
  ])("runs %s within one poll, once", (name, read, expected) => {
    const store = storeWithQueue();
    store.getState().toggleDesktopLyrics(true);
    const stop = startDesktopLyricsChannel(store);
    command(200, name);
    vi.advanceTimersByTime(120);
    expect(read(store)).toBe(expected);
    if (name === "next") {
      vi.advanceTimersByTime(600);
      expect(store.getState().currentIndex).toBe(1);
      command(201, "next");
      vi.advanceTimersByTime(120);
      expect(store.getState().currentIndex).toBe(2);
    }
    stop();
  });

  it("counts an unknown command as seen and goes on with the next one", () => {
    const store = storeWithQueue();
    store.getState().toggleDesktopLyrics(true);
    const stop = startDesktopLyricsChannel(store);
    command(300, "format-disk");
    vi.advanceTimersByTime(240);
    expect(store.getState().currentIndex).toBe(0);
    command(301, "next");
    vi.advanceTimersByTime(120);
    expect(store.getState().currentIndex).toBe(1);
    stop();
  });

  it("writes the snapshot at start and on each change of song, position, flag or playing", () => {
    const store = storeWithQueue();
    const stop = startDesktopLyricsChannel(store);
    expect(readSnapshot(localStorage.getItem(SNAPSHOT_RECORD_KEY))).toMatchObject({ songKey: "cloud:1", playing: true, open: false });
    store.getState().toggleDesktopLyrics(true);
    expect(readSnapshot(localStorage.getItem(SNAPSHOT_RECORD_KEY)).open).toBe(true);
    store.getState().setCurrentTime(12.5);
    expect(readSnapshot(localStorage.getItem(SNAPSHOT_RECORD_KEY)).currentTime).toBe(12.5);
    store.getState().setPlaying(false);
    expect(readSnapshot(localStorage.getItem(SNAPSHOT_RECORD_KEY)).playing).toBe(false);
    store.getState().playNext();
    expect(readSnapshot(localStorage.getItem(SNAPSHOT_RECORD_KEY))).toMatchObject({ songKey: "cloud:2", title: "云端2" });
    stop();
    store.getState().setCurrentTime(30);
    expect(readSnapshot(localStorage.getItem(SNAPSHOT_RECORD_KEY)).currentTime).not.toBe(30);
  });

  it("while no lyrics window is open, writes no position and runs no command", () => {
    const store = storeWithQueue();
    const stop = startDesktopLyricsChannel(store);
    store.getState().setCurrentTime(12.5);
    expect(readSnapshot(localStorage.getItem(SNAPSHOT_RECORD_KEY)).currentTime).toBe(0);
    command(400, "next");
    vi.advanceTimersByTime(1000);
    expect(store.getState().currentIndex).toBe(0);
    store.getState().toggleDesktopLyrics(true);
    expect(readSnapshot(localStorage.getItem(SNAPSHOT_RECORD_KEY))).toMatchObject({ open: true, currentTime: 12.5 });
    vi.advanceTimersByTime(1000);
    expect(store.getState().currentIndex).toBe(0);
    command(401, "next");
    vi.advanceTimersByTime(120);
    expect(store.getState().currentIndex).toBe(1);
    stop();
  });
});
