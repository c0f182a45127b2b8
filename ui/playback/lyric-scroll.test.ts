import { describe, expect, it } from "vitest";
import { lyricScrollOffset, type LineBox } from "./lyric-scroll";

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
