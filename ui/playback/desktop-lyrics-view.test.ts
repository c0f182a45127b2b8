import { describe, expect, it } from "vitest";
import { DEFAULT_SNAPSHOT } from "../state/desktop-lyrics-records";
import { lyricsLine } from "./desktop-lyrics-view";

const LRC = "[00:10.00]第一句\n[00:14.00]第二句\n[00:20.00]第三句";

describe("desktop lyrics line", () => {
  it.each<[string, Partial<typeof DEFAULT_SNAPSHOT>, number, { text: string; progress: number }]>([
    ["halfway through a line", { lyricText: LRC, currentTime: 12 }, 0, { text: "第一句", progress: 50 }],
    ["a positive offset shows lines earlier", { lyricText: LRC, currentTime: 13 }, 1.5, { text: "第二句", progress: 0.5 / 6 * 100 }],
    ["a negative offset never goes below 0 s", { lyricText: LRC, currentTime: 1 }, -5, { text: "第一句", progress: 0 }],
    ["no lyrics: the title", { title: "晴天", currentTime: 30 }, 0, { text: "晴天", progress: 0 }],
    ["no song", {}, 0, { text: "暂无播放内容", progress: 0 }],
  ])("%s", (_name, snapshot, offset, expected) => {
    const line = lyricsLine({ ...DEFAULT_SNAPSHOT, ...snapshot }, offset);
    expect(line.text).toBe(expected.text);
    expect(line.progress).toBeCloseTo(expected.progress, 5);
  });
});
