import { describe, expect, it } from "vitest";
import { formatDuration, runPool, sameName } from "./helpers";

describe("formatDuration", () => {
  it.each<[number | null | undefined, string]>([
    [undefined, "--:--"],
    [null, "--:--"],
    [0, "--:--"],
    [-3, "--:--"],
    [Number.NaN, "--:--"],
    [Number.POSITIVE_INFINITY, "--:--"],
    [5.9, "00:05"],
    [65, "01:05"],
    [3725, "62:05"],
  ])("%s seconds reads %s", (seconds, expected) => {
    expect(formatDuration(seconds)).toBe(expected);
  });
});

describe("sameName", () => {
  it.each<[string | undefined, string | undefined, boolean]>([
    [" 周杰伦 ", "周杰伦", true],
    ["Jay Chou", "jay chou", true],
    ["A", "B", false],
    [undefined, "", true],
  ])("%s vs %s", (a, b, expected) => {
    expect(sameName(a, b)).toBe(expected);
  });
});

describe("runPool", () => {
  it("keeps input order and never runs more than the limit at once", async () => {
    let running = 0;
    let peak = 0;
    const result = await runPool([30, 5, 20, 1, 10, 2], 4, async (ms, index) => {
      running += 1;
      peak = Math.max(peak, running);
      await new Promise((resolve) => setTimeout(resolve, ms));
      running -= 1;
      return index * 10;
    });
    expect(result).toEqual([0, 10, 20, 30, 40, 50]);
    expect(peak).toBe(4);
  });

  it("answers an empty list with an empty list", async () => {
    expect(await runPool([], 4, async () => 1)).toEqual([]);
  });
});
