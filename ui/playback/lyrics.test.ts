import { describe, expect, it } from "vitest";
import {
  currentLyricIndex,
  currentLyricText,
  lyricLineProgress,
  lyricWindow,
  parseLyrics,
} from "./lyrics";

describe("parseLyrics", () => {
  it.each([
    ["[00:12.5]Hello", [{ time: 12.5, text: "Hello" }]],
    ["[00:12.05]Hello", [{ time: 12.05, text: "Hello" }]],
    ["[00:12:500]Hello", [{ time: 12.5, text: "Hello" }]],
    ["[00:12.123]你好", [{ time: 12.123, text: "你好" }]],
    ["[01:02]歌词", [{ time: 62, text: "歌词" }]],
    ["[00:75.00]秒不校验", [{ time: 75, text: "秒不校验" }]],
    [
      "[00:10.00][00:50.00]Refrain",
      [
        { time: 10, text: "Refrain" },
        { time: 50, text: "Refrain" },
      ],
    ],
    ["[ti:Some title]", []],
    ["[00:05.00]", []],
    ["[ar:歌手]\n[00:05.00]\n[00:06.00]  第一句  ", [{ time: 6, text: "第一句" }]],
    ["", []],
  ])("%j", (raw, expected) => {
    expect(parseLyrics(raw)).toEqual(expected);
  });

  it("gives an empty list for no text", () => {
    expect(parseLyrics(undefined)).toEqual([]);
    expect(parseLyrics(null)).toEqual([]);
  });

  it("keeps only stamped lines when stamped and unstamped lines mix", () => {
    expect(parseLyrics("plain\n[00:03.00]B\n[00:01.00]A")).toEqual([
      { time: 1, text: "A" },
      { time: 3, text: "B" },
    ]);
  });

  it("numbers plain lines by their place in the text, blank lines included", () => {
    expect(parseLyrics("A\r\n\r\nB")).toEqual([
      { time: 0, text: "A" },
      { time: 2, text: "B" },
    ]);
  });

  it("keeps text order for equal times", () => {
    expect(parseLyrics("[00:01]一\n[00:01]二").map((l) => l.text)).toEqual(["一", "二"]);
  });

  it("removes section names in brackets from the text", () => {
    expect(parseLyrics("[00:01.00][副歌]啦啦")).toEqual([{ time: 1, text: "啦啦" }]);
  });
});

describe("currentLyricIndex", () => {
  const lines = parseLyrics("[00:10]a\n[00:14]b\n[00:20]c");
  it.each([
    [3, 0],
    [10, 0],
    [13.9, 0],
    [14, 1],
    [100, 2],
  ])("position %s gives %s", (position, expected) => {
    expect(currentLyricIndex(lines, position)).toBe(expected);
  });
  it("gives -1 for no lines", () => {
    expect(currentLyricIndex([], 5)).toBe(-1);
  });
});

describe("lyricWindow", () => {
  const lines = Array.from({ length: 20 }, (_, i) => ({ time: i, text: `l${i}` }));
  it("holds at most eleven lines with radius 5", () => {
    const window = lyricWindow(lines, 10);
    expect(window).toHaveLength(11);
    expect(window[0].sourceIndex).toBe(5);
    expect(window[10].sourceIndex).toBe(15);
  });
  it("clamps at both ends and treats a negative index as 0", () => {
    expect(lyricWindow(lines, -1).map((l) => l.sourceIndex)).toEqual([0, 1, 2, 3, 4, 5]);
    expect(lyricWindow(lines, 19, 2).map((l) => l.sourceIndex)).toEqual([17, 18, 19]);
    expect(lyricWindow([], 0)).toEqual([]);
  });
});

describe("currentLyricText", () => {
  it.each([
    ["[00:01]一\n[00:05]二", 6, "二"],
    ["[00:01]一\n[00:05]二", 0, "一"],
    ["", 3, ""],
  ])("%j at %s gives %j", (raw, position, expected) => {
    expect(currentLyricText(raw, position)).toBe(expected);
  });
});

describe("lyricLineProgress", () => {
  it.each([
    ["before the first line", "[00:10]a\n[00:14]b", 0, 3, 0],
    ["halfway between two lines", "[00:10]a\n[00:14]b", 0, 12, 50],
    ["last line ends five seconds later", "[00:10]a\n[01:40]b", 1, 102.5, 50],
    ["clamped at 100", "[00:10]a\n[00:14]b", 0, 30, 100],
  ])("%s", (_name, raw, index, position, expected) => {
    expect(lyricLineProgress(parseLyrics(raw), index, position)).toBeCloseTo(expected);
  });
});
