import { beforeEach, describe, expect, it } from "vitest";
import { imageCacheLimit } from "./image-cache";
import { LYRIC_FONT_SIZE_KEY, LYRIC_POSITION_KEY, readFontSize, readLyricPosition } from "./desktop-lyrics-records";
import { DEFAULT_DOWNLOAD_DIR, DOWNLOAD_LYRICS_KEY } from "./download";
import {
  AUTO_CLEAN_CACHE_KEY,
  AUTO_OPEN_QUEUE_KEY,
  CACHE_LIMIT_KEY,
  formatSize,
  readCacheLimit,
  readSettingsTab,
  readSwitch,
  RESUME_PLAYBACK_KEY,
  RESUME_PROGRESS_KEY,
  SETTINGS_TAB_KEY,
  storedSetting,
  SWITCH_DEFAULTS,
} from "./preferences";

beforeEach(() => localStorage.clear());

/** Stores the value (null: nothing stored) and reads it back the way the page does. */
function through<T>(key: string, raw: string | null, read: (stored: string | null) => T): T {
  if (raw !== null) localStorage.setItem(key, raw);
  return read(storedSetting(key));
}

describe("switch preferences", () => {
  const onByDefault = [RESUME_PLAYBACK_KEY, RESUME_PROGRESS_KEY, DOWNLOAD_LYRICS_KEY, AUTO_CLEAN_CACHE_KEY];
  const cases: [string | null, boolean, boolean][] = [
    // stored, effective when on by default, effective when off by default
    [null, true, false],
    ["", true, false],
    ["true", true, true],
    ["false", false, false],
    ["FALSE", true, false],
    ["yes", true, false],
    ["0", true, false],
  ];

  it.each(onByDefault)("%s is on unless \"false\" is stored", (key) => {
    expect(SWITCH_DEFAULTS[key]).toBe(true);
    for (const [raw, expected] of cases) {
      localStorage.clear();
      expect(through(key, raw, (stored) => readSwitch(stored, SWITCH_DEFAULTS[key])), `stored ${raw}`).toBe(expected);
    }
  });

  it("the queue opens by itself only when \"true\" is stored", () => {
    expect(SWITCH_DEFAULTS[AUTO_OPEN_QUEUE_KEY]).toBe(false);
    for (const [raw, , expected] of cases) {
      localStorage.clear();
      expect(through(AUTO_OPEN_QUEUE_KEY, raw, (stored) => readSwitch(stored, false)), `stored ${raw}`).toBe(expected);
    }
  });
});

describe("choice preferences", () => {
  it.each([
    [null, "server"],
    ["", "server"],
    ["account", "account"],
    ["maintenance", "maintenance"],
    ["Account", "server"],
    ["skins", "server"],
  ])("settings tab %j reads as %s", (raw, expected) => {
    expect(through(SETTINGS_TAB_KEY, raw, readSettingsTab)).toBe(expected);
  });

  it.each([
    [null, "1gb", 2 ** 30],
    ["", "1gb", 2 ** 30],
    ["500mb", "500mb", 500 * 2 ** 20],
    ["5gb", "5gb", 5 * 2 ** 30],
    ["unlimited", "unlimited", Number.POSITIVE_INFINITY],
    ["3gb", "1gb", 2 ** 30],
  ])("cache limit %j reads as %s for the page and the image cache", (raw, expected, bytes) => {
    expect(through(CACHE_LIMIT_KEY, raw, readCacheLimit)).toBe(expected);
    expect(imageCacheLimit()).toBe(bytes);
  });

  it.each([
    [null, 28],
    ["", 28],
    ["16", 16],
    ["48", 48],
    ["12", 16],
    ["80", 48],
    ["30.6", 31],
    ["big", 28],
  ])("lyric font size %j reads as %d", (raw, expected) => {
    expect(through(LYRIC_FONT_SIZE_KEY, raw, readFontSize)).toBe(expected);
  });

  it.each([
    [null, "bottom"],
    ["", "bottom"],
    ["top", "top"],
    ["center", "center"],
    ["left", "bottom"],
  ])("lyric position %j reads as %s", (raw, expected) => {
    expect(through(LYRIC_POSITION_KEY, raw, readLyricPosition)).toBe(expected);
  });

  it("the download folder's default text means: ask for every file", () => {
    expect(DEFAULT_DOWNLOAD_DIR).toBe("系统默认音乐目录");
  });
});

describe("formatSize", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1024 * 1024 - 1, "1024.0 KB"],
    [1024 * 1024, "1.0 MB"],
    [5.25 * 1024 * 1024, "5.3 MB"],
    [3 * 1024 ** 3, "3072.0 MB"],
    [-5, "0 B"],
    [Number.NaN, "0 B"],
  ])("%d bytes read %s", (bytes, expected) => {
    expect(formatSize(bytes)).toBe(expected);
  });
});
