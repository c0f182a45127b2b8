import { describe, expect, it } from "vitest";
import { farthestCorner, linearEnds, STYLE_BACKDROPS } from "./style-backdrop";

describe("style backdrop geometry", () => {
  it.each<[string, number, number, number, [number, number, number, number]]>([
    // The gradient line runs through the centre and reaches the corners' perpendiculars.
    ["180deg runs top to bottom", 180, 200, 100, [100, 0, 100, 100]],
    ["90deg runs left to right", 90, 200, 100, [0, 50, 200, 50]],
    // sin 135° = cos 45°: half length (200 + 100) × 0.7071 ÷ 2, along (0.7071, 0.7071)
    ["135deg runs from the top left corner's side", 135, 200, 100, [100 - 75, 50 - 75, 100 + 75, 50 + 75]],
  ])("%s", (_name, angle, width, height, expected) => {
    const ends = linearEnds(angle, width, height);
    ends.forEach((value, index) => expect(value).toBeCloseTo(expected[index], 6));
  });

  it.each<[string, number, number, number]>([
    ["from the middle", 100, 50, Math.hypot(100, 50)],
    ["from near the top left, the bottom right corner", 30, 20, Math.hypot(170, 80)],
    ["from the bottom right corner, the top left one", 200, 100, Math.hypot(200, 100)],
  ])("a circle %s reaches the farthest corner", (_name, x, y, expected) => {
    expect(farthestCorner(x, y, 200, 100)).toBeCloseTo(expected, 6);
  });

  it("every style ends on a layer without transparency, so nothing under the canvas shows", () => {
    for (const layers of Object.values(STYLE_BACKDROPS)) {
      const bottom = layers[layers.length - 1];
      expect(bottom.stops.every(([, colour]) => colour.startsWith("#"))).toBe(true);
    }
  });
});
