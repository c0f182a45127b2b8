import { beforeEach, describe, expect, it } from "vitest";
import { readZoom, zoomAfterKey, ZOOM_KEY } from "./page-zoom";

const ctrl = (key: string) => ({ key, ctrlKey: true, metaKey: false, altKey: false });

describe("page zoom", () => {
  beforeEach(() => localStorage.clear());

  it.each<[string, number, ReturnType<typeof ctrl>, number | null]>([
    ["Ctrl+= steps up", 1, ctrl("="), 1.1],
    ["Ctrl++ steps up", 1.25, ctrl("+"), 1.5],
    ["Ctrl+= stops at 200 %", 2, ctrl("="), 2],
    ["Ctrl+- steps down", 1, ctrl("-"), 0.9],
    ["Ctrl+- stops at 80 %", 0.8, ctrl("-"), 0.8],
    ["Ctrl+0 resets", 1.75, ctrl("0"), 1],
    ["a plain = is no zoom key", 1, { ...ctrl("="), ctrlKey: false }, null],
    ["Ctrl+Alt+= is no zoom key", 1, { ...ctrl("="), altKey: true }, null],
    ["Ctrl+F is no zoom key", 1, ctrl("f"), null],
  ])("%s", (_name, current, event, expected) => {
    expect(zoomAfterKey(current, event)).toBe(expected);
  });

  it.each([
    [null, 1],
    ["1.5", 1.5],
    ["3", 1],
    ["abc", 1],
  ])("the stored value %j reads as %d", (stored, expected) => {
    if (stored !== null) localStorage.setItem(ZOOM_KEY, stored);
    expect(readZoom()).toBe(expected);
  });
});
