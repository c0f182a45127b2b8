import { describe, expect, it } from "vitest";
import { songFetchedAhead } from "./fetch-ahead";
import { createPlayerStore, type PlayMode, type PlayerSong } from "../state";

const cloud = (id: number): PlayerSong => ({ id, sourceType: "cloud", title: `歌${id}` });
const local = (id: string): PlayerSong => ({ id, sourceType: "local", title: id, localPath: `/音乐/${id}.mp3` });
const queue = [cloud(1), cloud(2), cloud(3)];

describe("the song fetched ahead", () => {
  it.each<{ name: string; mode: PlayMode; current: number; songs?: PlayerSong[]; nextUp?: PlayerSong[]; expected: number | null }>([
    { name: "list loop takes the next song", mode: "list_loop", current: 0, expected: 2 },
    { name: "list loop wraps to the first song after the last", mode: "list_loop", current: 2, expected: 1 },
    { name: "sequential takes the next song", mode: "sequential", current: 1, expected: 3 },
    { name: "sequential stops after the last song", mode: "sequential", current: 2, expected: null },
    { name: "single loop plays the current song again, whose bytes are held", mode: "single_loop", current: 1, expected: null },
    { name: "random play fetches nothing before it has drawn the next song", mode: "random", current: 1, expected: null },
    { name: "the play-next list goes first in every mode", mode: "random", current: 0, nextUp: [cloud(9)], expected: 9 },
    { name: "a local song next needs no fetch", mode: "list_loop", current: 0, songs: [cloud(1), local("本地")], expected: null },
    { name: "a queue of one song in list loop fetches nothing", mode: "list_loop", current: 0, songs: [cloud(1)], expected: null },
  ])("$name", ({ mode, current, songs, nextUp, expected }) => {
    const next = songFetchedAhead({ queue: songs ?? queue, nextUpQueue: nextUp ?? [], currentIndex: current, playMode: mode, drawnNext: null });
    expect(next?.id ?? null).toBe(expected);
  });

  it.each<{ name: string; mode: PlayMode; current: number; songs?: PlayerSong[]; expected: number | null }>([
    { name: "random play fetches the song it drew", mode: "random", current: 0, expected: 3 },
    { name: "a draw made from another current song is not used", mode: "random", current: 1, expected: null },
    { name: "a draw for a queue that changed since is not used", mode: "random", current: 0, songs: [cloud(1), cloud(2), cloud(7)], expected: null },
    { name: "a draw is not used once the mode is no longer random", mode: "list_loop", current: 0, expected: 2 },
  ])("$name", ({ mode, current, songs, expected }) => {
    const drawnNext = { from: 0, index: 2, song: cloud(3), length: 3 };
    const next = songFetchedAhead({ queue: songs ?? queue, nextUpQueue: [], currentIndex: current, playMode: mode, drawnNext });
    expect(next?.id ?? null).toBe(expected);
  });

  it("random play fetches the song the store then plays next", () => {
    const store = createPlayerStore();
    store.getState().setPlayMode("random");
    store.getState().setQueueAndPlay([cloud(1), cloud(2), cloud(3), cloud(4), cloud(5)], 0);
    store.getState().drawNext();
    const ahead = songFetchedAhead(store.getState());
    store.getState().playNext();
    expect(ahead?.id).toBe(store.getState().currentSong?.id);
  });
});
