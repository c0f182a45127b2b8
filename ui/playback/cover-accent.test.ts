import { describe, expect, it } from "vitest";
import { accentFromPixels, RecentCache } from "./cover-accent";

/** RGBA pixels, each given as [r, g, b, a]. */
function pixels(...list: [number, number, number, number][]): Uint8ClampedArray {
  return new Uint8ClampedArray(list.flat());
}

describe("cover colours from pixels", () => {
  it.each<[string, Uint8ClampedArray, string, string, string]>([
    ["one red pixel", pixels([200, 40, 40, 255]), "rgba(200, 40, 40, 0.42)", "rgba(200, 40, 40, 0.2)", "rgba(64, 13, 13, 0.72)"],
    // Only whites: each weighs 0.35 × 0.25, the mean is still white.
    ["all white", pixels([255, 255, 255, 255], [255, 255, 255, 255]), "rgba(255, 255, 255, 0.42)", "rgba(255, 255, 255, 0.2)", "rgba(82, 82, 82, 0.72)"],
    // Alpha below 32 does not count.
    ["a see-through pixel is skipped", pixels([0, 0, 255, 31], [0, 200, 0, 32]), "rgba(0, 200, 0, 0.42)", "rgba(0, 200, 0, 0.2)", "rgba(0, 64, 0, 0.72)"],
    // Grey weighs 0.25, full red 1: (0.25 × 128 + 255) ÷ 1.25 = 229.6.
    ["a colourful pixel outweighs a grey one", pixels([128, 128, 128, 255], [255, 0, 0, 255]), "rgba(230, 26, 26, 0.42)", "rgba(230, 26, 26, 0.2)", "rgba(74, 8, 8, 0.72)"],
    // Near black weighs 0.25 × 0.35 against grey's 0.25.
    ["near black weighs less", pixels([10, 10, 10, 255], [100, 100, 100, 255]), "rgba(77, 77, 77, 0.42)", "rgba(77, 77, 77, 0.2)", "rgba(25, 25, 25, 0.72)"],
  ])("%s", (_name, data, accent, accentSoft, accentGlow) => {
    expect(accentFromPixels(data)).toEqual({ accent, accentSoft, accentGlow });
  });

  it.each<[string, Uint8ClampedArray]>([
    ["fully transparent", pixels([255, 0, 0, 0], [0, 255, 0, 10])],
    ["empty", new Uint8ClampedArray(0)],
  ])("%s gives no colour", (_name, data) => {
    expect(() => accentFromPixels(data)).toThrow("封面颜色为空");
  });
});

describe("recent cache", () => {
  it("keeps the newest entries, a hit counting as new", () => {
    const cache = new RecentCache<number>(3);
    cache.set("a", 1);
    cache.set("b", 2);
    cache.set("c", 3);
    expect(cache.get("a")).toBe(1);
    cache.set("d", 4);
    expect(cache.keys()).toEqual(["c", "a", "d"]);
    expect(cache.get("b")).toBeUndefined();
  });
});
