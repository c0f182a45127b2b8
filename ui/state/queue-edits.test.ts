import { describe, expect, it } from "vitest";
import type { PlayerSong } from "./player-song";
import { appendedQueue, movedQueue, queueLength } from "./queue-edits";

const song = (id: number, duration?: number): PlayerSong => ({ id, sourceType: "cloud", title: `歌${id}`, duration });
const queue = [song(1), song(2), song(3), song(4)];

describe("moving a queue entry by hand", () => {
  it.each<[string, number, number, number, number[], number]>([
    ["an entry below the current one stays below it", 0, 1, 3, [1, 3, 4, 2], 0],
    ["the current entry carries the current index", 1, 1, 3, [1, 3, 4, 2], 3],
    ["an entry moved from above to below the current", 1, 0, 2, [2, 3, 1, 4], 0],
    ["an entry moved from below to above the current", 1, 3, 0, [4, 1, 2, 3], 2],
    ["a move past the end lands at the end", 0, 0, 9, [2, 3, 4, 1], 3],
  ])("%s", (_name, currentIndex, from, to, expectedIds, expectedIndex) => {
    const result = movedQueue({ queue, currentIndex }, from, to);
    expect(result?.queue.map((entry) => entry.id)).toEqual(expectedIds);
    expect(result?.currentIndex).toBe(expectedIndex);
  });

  it.each([
    ["to its own place", 2, 2],
    ["from outside the queue", 7, 0],
    ["the first entry upwards", 0, -1],
  ])("moving %s changes nothing", (_name, from, to) => {
    expect(movedQueue({ queue, currentIndex: 0 }, from, to)).toBeNull();
  });

  it("adding songs keeps those already queued where they are", () => {
    expect(appendedQueue(queue, [song(3), song(5), song(6)]).map((entry) => entry.id)).toEqual([1, 2, 3, 4, 5, 6]);
  });

  it("the queue's length counts known durations only", () => {
    expect(queueLength([song(1, 200), song(2), song(3, 95.5), song(4, Number.NaN)])).toBe(295.5);
  });
});
