import { describe, expect, it } from "vitest";
import {
  lyricsPlacement,
  nextIgnoring,
  placementKey,
  pointerFacts,
  settingsWindowPosition,
  stepAutoClose,
  type AutoCloseTimer,
  type Box,
} from "./desktop-lyrics-geometry";
import type { LyricsPosition } from "../state/desktop-lyrics-records";

const FULL_HD = { position: { x: 0, y: 0 }, size: { width: 1920, height: 1040 } };
const SECOND_MONITOR_2X = { position: { x: 3840, y: 56 }, size: { width: 3840, height: 2104 } };

describe("lyrics window placement", () => {
  it.each<[string, LyricsPosition, typeof FULL_HD, number, { width: number; height: number }, { x: number; y: number }]>([
    ["bottom", "bottom", FULL_HD, 1, { width: 760, height: 118 }, { x: 580, y: 1040 - 118 - 32 }],
    ["top", "top", FULL_HD, 1, { width: 760, height: 118 }, { x: 580, y: 32 }],
    ["centre", "center", FULL_HD, 1, { width: 760, height: 118 }, { x: 580, y: 461 }],
    ["top on a 2x screen: 64 px below the work area", "top", SECOND_MONITOR_2X, 2, { width: 1520, height: 236 }, { x: 3840 + 1160, y: 56 + 64 }],
    ["bottom on a 2x screen", "bottom", SECOND_MONITOR_2X, 2, { width: 1520, height: 236 }, { x: 5000, y: 56 + 2104 - 236 - 64 }],
    ["a window wider than the work area sits at its left edge", "bottom", FULL_HD, 1, { width: 2400, height: 118 }, { x: 0, y: 890 }],
    ["a window taller than the work area sits at its top", "bottom", FULL_HD, 1, { width: 760, height: 1100 }, { x: 580, y: 0 }],
    ["odd leftovers round", "center", { position: { x: 0, y: 0 }, size: { width: 1001, height: 601 } }, 1.5, { width: 760, height: 118 }, { x: 121, y: 242 }],
  ])("%s", (_name, position, workArea, scale, window, expected) => {
    expect(lyricsPlacement(position, workArea, scale, window)).toEqual(expected);
  });

  it("keys a placement by position and point", () => {
    expect(placementKey("top", { x: 10, y: 64 })).toBe("top:10:64");
  });

  it.each([
    [{ x: 500, y: 300 }, 1, { x: 385, y: 316 }],
    [{ x: 1000, y: 600 }, 2, { x: 385, y: 316 }],
    [{ x: 40, y: 0 }, 1, { x: 0, y: 16 }],
  ])("settings window for pointer %j at scale %d is at %j", (pointer, scale, expected) => {
    expect(settingsWindowPosition(pointer, scale)).toEqual(expected);
  });

  it("centres the settings window when the pointer is unknown", () => {
    expect(settingsWindowPosition(null, 1)).toBeNull();
  });
});

describe("pointer pass-through", () => {
  // The lyrics window at (100, 200) physical, 760 x 118 logical at scale 2.
  const window = { position: { x: 100, y: 200 }, size: { width: 1520, height: 236 }, scaleFactor: 2 };
  const line: Box = { left: 200, top: 50, width: 360, height: 40 };
  const toolbar: Box = { left: 250, top: 8, width: 260, height: 32 };
  // Logical point inside the window to physical screen pixels.
  const at = (x: number, y: number) => ({ x: 100 + x * 2, y: 200 + y * 2 });

  it.each<[string, { x: number; y: number }, { inside: boolean; nearLine: boolean; overToolbar: boolean }]>([
    ["on the text", at(300, 70), { inside: true, nearLine: true, overToolbar: false }],
    ["7 px left of the text", at(193, 70), { inside: true, nearLine: true, overToolbar: false }],
    ["9 px left of the text", at(191, 70), { inside: true, nearLine: false, overToolbar: false }],
    ["on the toolbar", at(300, 20), { inside: true, nearLine: false, overToolbar: true }],
    ["in an empty corner", at(10, 100), { inside: true, nearLine: false, overToolbar: false }],
    ["outside", at(-5, 70), { inside: false, nearLine: false, overToolbar: false }],
    ["outside below", at(300, 118), { inside: false, nearLine: false, overToolbar: false }],
  ])("reads the pointer %s", (_name, pointer, facts) => {
    expect(pointerFacts(pointer, window, line, toolbar)).toEqual(facts);
  });

  it.each<[string, boolean, { inside: boolean; nearLine: boolean; overToolbar: boolean }, boolean]>([
    ["passing through, the pointer reaches the text: interactive", true, { inside: true, nearLine: true, overToolbar: false }, false],
    ["passing through, over where the toolbar would be: still passing", true, { inside: true, nearLine: false, overToolbar: true }, true],
    ["passing through, in an empty corner: still passing", true, { inside: true, nearLine: false, overToolbar: false }, true],
    ["interactive, on to the toolbar: stays", false, { inside: true, nearLine: false, overToolbar: true }, false],
    ["interactive, on the text: stays", false, { inside: true, nearLine: true, overToolbar: false }, false],
    ["interactive, to an empty corner: passes through again", false, { inside: true, nearLine: false, overToolbar: false }, true],
    ["interactive, out of the window: passes through again", false, { inside: false, nearLine: false, overToolbar: false }, true],
  ])("%s", (_name, ignoring, facts, next) => {
    expect(nextIgnoring(ignoring, facts)).toBe(next);
  });
});

describe("settings window auto-close", () => {
  it("closes a little more than 650 ms after the pointer leaves the settings button", () => {
    let timer: AutoCloseTimer = null;
    const step = (now: number, pointerOnSettings: boolean, settingsOpen = true) => {
      const result = stepAutoClose(timer, { settingsOpen, pointerOnSettings, now });
      timer = result.timer;
      return result.close;
    };
    expect(step(0, true)).toBe(false);
    expect(step(90, false)).toBe(false); // timer starts at 90
    expect(step(180, false)).toBe(false);
    expect(step(740, false)).toBe(false); // 650 ms: not more than 650
    expect(step(830, false)).toBe(true);
    expect(timer).toBeNull();
  });

  it("restarts when the pointer comes back and stops when no settings window exists", () => {
    let timer: AutoCloseTimer = null;
    const step = (now: number, pointerOnSettings: boolean, settingsOpen = true) => {
      const result = stepAutoClose(timer, { settingsOpen, pointerOnSettings, now });
      timer = result.timer;
      return result.close;
    };
    step(0, false);
    expect(step(600, true)).toBe(false);
    expect(step(700, false)).toBe(false);
    expect(step(1300, false)).toBe(false);
    expect(step(1400, false)).toBe(true);
    step(2000, false);
    expect(step(3000, false, false)).toBe(false);
    expect(timer).toBeNull();
  });
});
