import { describe, expect, it } from "vitest";
import type { PlayerSong } from "../state";
import { createCrossfade, crossfadeLength, crossfadeLevels, followingSong, sameAlbum, transitionLength } from "./crossfade";

/** A clock the test moves by hand, in milliseconds. */
function fakeClock(start = 1_000_000) {
  let now = start;
  return { now: () => now, advance: (ms: number) => (now += ms) };
}

describe("crossfade length", () => {
  const rule = { seconds: 3, gaplessWithinAlbum: true };
  it.each<[string, { seconds: number; gaplessWithinAlbum: boolean }, number, boolean, number]>([
    ["the chosen overlap", rule, 200, false, 3],
    ["0 s is off: gapless", { ...rule, seconds: 0 }, 200, false, 0],
    ["at most 10 s", { ...rule, seconds: 25 }, 200, false, 10],
    ["never negative", { ...rule, seconds: -2 }, 200, false, 0],
    ["not a number is off", { ...rule, seconds: Number.NaN }, 200, false, 0],
    ["none within an album while that is kept gapless", rule, 200, true, 0],
    ["within an album when that is allowed", { ...rule, gaplessWithinAlbum: false }, 200, true, 3],
    ["at most half of a short song", { ...rule, seconds: 10 }, 8, false, 4],
    ["none for an unknown duration", rule, 0, false, 0],
  ])("%s", (_name, chosen, duration, withinAlbum, expected) => {
    expect(crossfadeLength(chosen, duration, withinAlbum)).toBe(expected);
  });
});

describe("crossfade levels", () => {
  it.each<[number, number, number]>([
    [0, 1, 0],
    [0.5, Math.SQRT1_2, Math.SQRT1_2],
    [1, 0, 1],
    [-1, 1, 0],
    [2, 0, 1],
  ])("at %d: outgoing %d, incoming %d", (progress, outgoing, incoming) => {
    const levels = crossfadeLevels(progress);
    expect(levels.outgoing).toBeCloseTo(outgoing, 9);
    expect(levels.incoming).toBeCloseTo(incoming, 9);
  });

  it("keeps the power constant through the overlap", () => {
    for (let p = 0; p <= 1; p += 0.05) {
      const { outgoing, incoming } = crossfadeLevels(p);
      expect(outgoing ** 2 + incoming ** 2).toBeCloseTo(1, 9);
    }
  });
});

describe("crossfade timing", () => {
  it("waits until the overlap, then the clock moves the levels to the end", () => {
    const clock = fakeClock();
    const fade = createCrossfade(3, 200, clock.now);
    expect(fade.update(196.9).phase).toBe("waiting");
    expect(fade.update(197)).toMatchObject({ phase: "fading", outgoing: 1, incoming: 0 });
    clock.advance(1500);
    // The position is reported late and rarely: the clock alone counts.
    const half = fade.update(197.2);
    expect(half.phase).toBe("fading");
    expect(half.outgoing).toBeCloseTo(Math.SQRT1_2, 9);
    clock.advance(1499);
    expect(fade.update(199).phase).toBe("fading");
    clock.advance(1);
    expect(fade.update(200)).toMatchObject({ phase: "done", outgoing: 0, incoming: 1 });
  });

  it("a seek into the overlap starts the fade where the position is", () => {
    const clock = fakeClock();
    const fade = createCrossfade(4, 100, clock.now);
    const step = fade.update(98);
    expect(step.phase).toBe("fading");
    expect(step.incoming).toBeCloseTo(Math.SQRT1_2, 9);
    clock.advance(2000);
    expect(fade.update(98).phase).toBe("done");
  });

  it("no overlap is done at once", () => {
    expect(createCrossfade(0, 100, fakeClock().now).update(0)).toEqual({ phase: "done", outgoing: 0, incoming: 1 });
  });
});

describe("same album", () => {
  const song = (fields: Partial<PlayerSong>) => ({ sourceType: "cloud", ...fields }) as PlayerSong;
  it.each<[string, PlayerSong | null, PlayerSong | null, boolean]>([
    ["the same cloud album", song({ albumId: 3, albumTitle: "甲" }), song({ albumId: 3, albumTitle: "乙" }), true],
    ["two cloud albums of one name", song({ albumId: 3, albumTitle: "甲" }), song({ albumId: 4, albumTitle: "甲" }), false],
    ["local songs by album name", song({ sourceType: "local", albumName: " Blue " }), song({ sourceType: "local", albumName: "blue" }), true],
    ["songs without an album", song({ sourceType: "local" }), song({ sourceType: "local" }), false],
    ["no next song", song({ albumId: 3 }), null, false],
  ])("%s", (_name, a, b, expected) => {
    expect(sameAlbum(a, b)).toBe(expected);
  });
});

describe("the song a crossfade leads into", () => {
  const song = (id: number, albumId = id): PlayerSong => ({ id, sourceType: "cloud", title: `歌${id}`, albumId });
  const queue = [song(1), song(2), song(3)];
  it.each<[string, Parameters<typeof followingSong>[0], number | "drawn" | null]>([
    ["the next in list loop", { queue, nextUpQueue: [], currentIndex: 0, playMode: "list_loop" }, 2],
    ["the first after the last in list loop", { queue, nextUpQueue: [], currentIndex: 2, playMode: "list_loop" }, 1],
    ["none after the last in sequential play", { queue, nextUpQueue: [], currentIndex: 2, playMode: "sequential" }, null],
    ["none in single loop", { queue, nextUpQueue: [], currentIndex: 1, playMode: "single_loop" }, null],
    ["a queued song first, even in single loop", { queue, nextUpQueue: [queue[2]], currentIndex: 0, playMode: "single_loop" }, 3],
    ["drawn at the end in random play", { queue, nextUpQueue: [], currentIndex: 0, playMode: "random" }, "drawn"],
    ["none for a queue of one", { queue: [queue[0]], nextUpQueue: [], currentIndex: 0, playMode: "random" }, null],
    ["none for a queue of one in list loop", { queue: [queue[0]], nextUpQueue: [], currentIndex: 0, playMode: "list_loop" }, null],
  ])("%s", (_name, state, expected) => {
    const next = followingSong(state);
    expect(next === null || next === "drawn" ? next : next.id).toBe(expected);
  });

  it.each<[string, PlayerSong[], Parameters<typeof followingSong>[0]["playMode"], number]>([
    ["other albums overlap", [song(1, 7), song(2, 8)], "list_loop", 3],
    ["one album does not", [song(1, 7), song(2, 7)], "list_loop", 0],
    ["a random draw counts as another album", [song(1, 7), song(2, 7)], "random", 3],
  ])("%s", (_name, songs, playMode, expected) => {
    const state = { queue: songs, nextUpQueue: [], currentIndex: 0, playMode, currentSong: songs[0] };
    expect(transitionLength({ seconds: 3, gaplessWithinAlbum: true }, state, 200)).toBe(expected);
  });
});
