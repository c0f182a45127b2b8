import { describe, expect, it } from "vitest";
import { LYRIC_GLIDE_MS, lyricGlideOffset, lyricScrollOffset, type LineBox } from "./lyric-scroll";

const lines: LineBox[] = [
  { top: 0, height: 40 },
  { top: 40, height: 40 },
  { top: 80, height: 60 },
  { top: 140, height: 40 },
];

describe("lyric scroll position", () => {
  it.each<[string, number, number, number]>([
    ["the first line sits in the middle", 0, 400, 180],
    ["a taller current line is centred on its own middle", 2, 400, 90],
    ["the last line moves the column up past the viewport", 3, 200, -60],
    ["an odd viewport rounds to whole pixels", 1, 301, 91],
    ["no current line leaves the column in place", -1, 400, 0],
    ["a line past the list leaves it in place", 9, 400, 0],
  ])("%s", (_name, index, viewport, expected) => {
    expect(lyricScrollOffset(lines, index, viewport)).toBe(expected);
  });
});

describe("lyric glide", () => {
  it.each<[string, number, number]>([
    ["starts where the old line stood", 0, 100],
    // 1 − (1 − ½)³ = 0.875 of the way from 100 to 20
    ["is most of the way there half-way through", LYRIC_GLIDE_MS / 2, 30],
    ["ends on the new place", LYRIC_GLIDE_MS, 20],
    ["stays there after a late frame", LYRIC_GLIDE_MS * 3, 20],
    ["a frame stamped before the start stays at the start", -50, 100],
  ])("%s", (_name, elapsed, expected) => {
    expect(lyricGlideOffset(100, 20, elapsed)).toBeCloseTo(expected, 6);
  });
});
