import { describe, expect, it } from "vitest";
import { nextIndex, playModeLabel, previousIndex, type PlayMode } from "./play-mode";

const never = () => {
  throw new Error("no draw expected");
};

describe("play modes", () => {
  it.each<[PlayMode, number, number, number | null, number | null]>([
    // mode, current index, queue length, next, previous
    ["list_loop", 0, 3, 1, 2],
    ["list_loop", 1, 3, 2, 0],
    ["list_loop", 2, 3, 0, 1],
    ["list_loop", -1, 3, 0, 2],
    ["list_loop", 0, 1, 0, 0],
    ["list_loop", -1, 0, null, null],
    ["sequential", 0, 3, 1, null],
    ["sequential", 1, 3, 2, 0],
    ["sequential", 2, 3, null, 1],
    ["sequential", -1, 3, 0, null],
    ["sequential", 0, 1, null, null],
    ["sequential", -1, 0, null, null],
    ["single_loop", 1, 3, 1, 1],
    ["single_loop", -1, 3, 0, 0],
    ["single_loop", -1, 0, null, null],
    ["random", 0, 1, 0, 0],
    ["random", -1, 0, null, null],
  ])("%s at index %i of %i: next %s, previous %s", (mode, current, length, next, previous) => {
    expect(nextIndex(mode, current, length, never)).toBe(next);
    expect(previousIndex(mode, current, length, never)).toBe(previous);
  });

  it.each([
    ["list_loop", "列表循环"],
    ["single_loop", "单曲循环"],
    ["random", "随机播放"],
    ["sequential", "顺序播放"],
    ["shuffle_all", "列表循环"],
  ])("%s is labelled %s", (mode, label) => {
    expect(playModeLabel(mode)).toBe(label);
  });
});
