import { describe, expect, it } from "vitest";
import {
  avatarFileName,
  clampCrop,
  INITIAL_CROP,
  moveCrop,
  outputSize,
  resizeCrop,
  setCropField,
  sliderRange,
  sourceRect,
  type CropHandle,
  type CropRect,
} from "./avatar-crop";

const rect = (x: number, y: number, width: number, height: number): CropRect => ({ x, y, width, height });

describe("avatar crop rectangle", () => {
  it.each<{ name: string; start: CropRect; dx: number; dy: number; expected: CropRect }>([
    { name: "moves freely inside", start: INITIAL_CROP, dx: 5, dy: -5, expected: rect(15, 5, 80, 80) },
    { name: "stops at the right and bottom", start: INITIAL_CROP, dx: 50, dy: 50, expected: rect(20, 20, 80, 80) },
    { name: "stops at the left and top", start: INITIAL_CROP, dx: -50, dy: -50, expected: rect(0, 0, 80, 80) },
  ])("dragging the rectangle $name", ({ start, dx, dy, expected }) => {
    expect(moveCrop(start, dx, dy)).toEqual(expected);
  });

  it.each<{ handle: CropHandle; dx: number; dy: number; expected: CropRect }>([
    { handle: "e", dx: 5, dy: 40, expected: rect(10, 10, 85, 80) },
    { handle: "e", dx: 40, dy: 0, expected: rect(10, 10, 90, 80) },
    { handle: "w", dx: 20, dy: 0, expected: rect(30, 10, 60, 80) },
    { handle: "w", dx: -30, dy: 0, expected: rect(0, 10, 90, 80) },
    { handle: "w", dx: 85, dy: 0, expected: rect(80, 10, 10, 80) },
    { handle: "n", dx: 9, dy: 20, expected: rect(10, 30, 80, 60) },
    { handle: "s", dx: 0, dy: -75, expected: rect(10, 10, 80, 10) },
    { handle: "nw", dx: -10, dy: -10, expected: rect(0, 0, 90, 90) },
    { handle: "se", dx: 10, dy: 10, expected: rect(10, 10, 90, 90) },
    { handle: "ne", dx: -20, dy: 5, expected: rect(10, 15, 60, 75) },
    { handle: "sw", dx: 5, dy: -20, expected: rect(15, 10, 75, 60) },
  ])("dragging handle $handle by $dx, $dy", ({ handle, dx, dy, expected }) => {
    expect(resizeCrop(INITIAL_CROP, handle, dx, dy)).toEqual(expected);
  });

  it.each<{ field: keyof CropRect; value: number; expected: CropRect; range: [number, number] }>([
    { field: "x", value: 15, expected: rect(15, 10, 80, 80), range: [0, 20] },
    { field: "x", value: 60, expected: rect(20, 10, 80, 80), range: [0, 20] },
    { field: "y", value: -4, expected: rect(10, 0, 80, 80), range: [0, 20] },
    { field: "width", value: 95, expected: rect(10, 10, 90, 80), range: [10, 90] },
    { field: "width", value: 2, expected: rect(10, 10, 10, 80), range: [10, 90] },
    { field: "height", value: Number.NaN, expected: rect(10, 10, 80, 10), range: [10, 90] },
  ])("slider $field set to $value", ({ field, value, expected, range }) => {
    const { min, max } = sliderRange(INITIAL_CROP, field);
    expect([min, max]).toEqual(range);
    expect(setCropField(INITIAL_CROP, field, value)).toEqual(expected);
  });

  it("a rectangle from elsewhere is brought back inside the image", () => {
    expect(clampCrop(rect(95, -3, 4, 120))).toEqual(rect(90, 0, 10, 100));
  });
});

describe("avatar crop pixels", () => {
  it.each<{ name: string; crop: CropRect; natural: [number, number]; source: [number, number, number, number]; output: [number, number] }>([
    { name: "the initial crop of a square photo", crop: INITIAL_CROP, natural: [1000, 1000], source: [100, 100, 800, 800], output: [512, 512] },
    { name: "a landscape 20-megapixel photo", crop: INITIAL_CROP, natural: [5472, 3648], source: [547, 365, 4378, 2918], output: [512, 341] },
    { name: "a portrait crop", crop: rect(0, 0, 50, 100), natural: [4000, 3000], source: [0, 0, 2000, 3000], output: [341, 512] },
    { name: "a small image is scaled up", crop: rect(0, 0, 100, 100), natural: [64, 32], source: [0, 0, 64, 32], output: [512, 256] },
    { name: "rounding never reaches past the image", crop: rect(50, 50, 50, 50), natural: [3, 3], source: [2, 2, 1, 1], output: [512, 512] },
    { name: "a one-pixel image", crop: INITIAL_CROP, natural: [1, 1], source: [0, 0, 1, 1], output: [512, 512] },
    { name: "a thin strip keeps one pixel of height", crop: rect(0, 0, 100, 10), natural: [5000, 4], source: [0, 0, 5000, 1], output: [512, 1] },
  ])("$name", ({ crop, natural, source, output }) => {
    const pixels = sourceRect(crop, natural[0], natural[1]);
    expect([pixels.sx, pixels.sy, pixels.sw, pixels.sh]).toEqual(source);
    const size = outputSize(pixels.sw, pixels.sh);
    expect([size.width, size.height]).toEqual(output);
  });

  it.each([
    { chosen: "周杰伦.png", expected: "周杰伦-avatar.jpg" },
    { chosen: "photo.final.JPEG", expected: "photo.final-avatar.jpg" },
    { chosen: "noext", expected: "noext-avatar.jpg" },
    { chosen: ".png", expected: "avatar-avatar.jpg" },
    { chosen: "", expected: "avatar-avatar.jpg" },
    { chosen: null, expected: "avatar-avatar.jpg" },
  ])("a file chosen as $chosen is sent as $expected", ({ chosen, expected }) => {
    expect(avatarFileName(chosen)).toBe(expected);
  });
});
