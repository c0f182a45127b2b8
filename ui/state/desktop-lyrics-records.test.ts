import { beforeEach, describe, expect, it } from "vitest";
import {
  DEFAULT_PREFS,
  DEFAULT_SNAPSHOT,
  DISPLAY_PREFS_KEY,
  errorReasonText,
  loadDisplayPrefs,
  offsetText,
  pickerColor,
  readCommand,
  readDisplayPrefs,
  readFontSize,
  readLyricPosition,
  readOffset,
  readSnapshot,
  snapshotOf,
  songKeyOf,
  steppedOffset,
} from "./desktop-lyrics-records";
import type { PlayerSong } from "./player-song";

describe("desktop lyrics snapshot", () => {
  it.each<[string, string | null, Partial<typeof DEFAULT_SNAPSHOT>]>([
    ["missing", null, {}],
    ["unreadable JSON", "{open:", {}],
    ["a list", "[1,2]", {}],
    ["partial", JSON.stringify({ open: true, title: "晴天" }), { open: true, title: "晴天" }],
    ["wrong types keep defaults", JSON.stringify({ open: "yes", currentTime: "12", title: 3 }), {}],
  ])("%s merges over the defaults", (_name, raw, expected) => {
    expect(readSnapshot(raw)).toEqual({ ...DEFAULT_SNAPSHOT, ...expected });
  });

  it.each<[string, PlayerSong | null, string]>([
    ["cloud song", { id: 12, sourceType: "cloud", title: "晴天" }, "cloud:12"],
    ["no source type", { id: 12, title: "晴天" }, "song:12"],
    ["local song", { id: "local:/m/a.flac", sourceType: "local", title: "A" }, "local:local:/m/a.flac"],
    ["no id: local path", { id: "", sourceType: "local", localPath: "/m/歌.mp3", title: "歌" }, "local:/m/歌.mp3"],
    ["no id nor path: title", { id: "", title: "只有标题" }, "song:只有标题"],
    ["no song", null, ""],
  ])("song key of a %s", (_name, song, key) => {
    expect(songKeyOf(song)).toBe(key);
  });

  it("names an unknown singer and keeps empty texts without a song", () => {
    const song: PlayerSong = { id: 1, sourceType: "cloud", title: "晴天", lyricText: "[00:01]x" };
    expect(snapshotOf({ currentSong: song, playing: true, currentTime: 3, desktopLyricsOpen: true }, 99)).toEqual({
      open: true,
      playing: true,
      currentTime: 3,
      songKey: "cloud:1",
      title: "晴天",
      artist: "未知歌手",
      lyricText: "[00:01]x",
      updatedAt: 99,
    });
    expect(snapshotOf({ currentSong: null, playing: false, currentTime: 0, desktopLyricsOpen: false }, 5)).toEqual({
      ...DEFAULT_SNAPSHOT,
      updatedAt: 5,
    });
  });
});

describe("desktop lyrics command record", () => {
  it.each<[string | null, ReturnType<typeof readCommand>]>([
    [null, null],
    ["not json", null],
    [JSON.stringify({ command: "next" }), null],
    [JSON.stringify({ id: 17, command: "next" }), { id: 17, command: "next" }],
    [JSON.stringify({ id: 18, command: "rm -rf" }), { id: 18, command: null }],
  ])("%s reads as %j", (raw, expected) => {
    expect(readCommand(raw)).toEqual(expected);
  });
});

describe("display preferences", () => {
  beforeEach(() => localStorage.clear());

  it.each<[string, Record<string, unknown> | string | null, Partial<typeof DEFAULT_PREFS>, boolean]>([
    ["missing", null, {}, false],
    ["unreadable", "{{", {}, false],
    ["own choices", { align: "left", doneColor: "#112233" }, { align: "left", doneColor: "#112233" }, false],
    ["an unknown alignment", { align: "justify" }, {}, false],
    ["old yellow sung colour", { doneColor: "#FFFF00" }, {}, true],
    ["old white sung colour", { doneColor: "#ffffff" }, {}, true],
    ["old cyan pending colour", { pendingColor: "#00F0FF" }, {}, true],
    ["old translucent pending colour", { pendingColor: "rgba(255,255,255,0.45)" }, {}, true],
    ["a similar pending colour is the user's", { pendingColor: "rgba(255, 255, 255, 0.45)" }, { pendingColor: "rgba(255, 255, 255, 0.45)" }, false],
    ["old dark panel", { panelColor: "#0F1218CC", align: "right" }, { align: "right" }, true],
  ])("%s", (_name, stored, expected, migrated) => {
    const raw = typeof stored === "string" || stored === null ? stored : JSON.stringify(stored);
    expect(readDisplayPrefs(raw)).toEqual({ prefs: { ...DEFAULT_PREFS, ...expected }, migrated });
  });

  it("writes migrated preferences back at once and leaves others alone", () => {
    localStorage.setItem(DISPLAY_PREFS_KEY, JSON.stringify({ doneColor: "#ffff00", align: "left" }));
    expect(loadDisplayPrefs()).toEqual({ ...DEFAULT_PREFS, align: "left" });
    expect(JSON.parse(localStorage.getItem(DISPLAY_PREFS_KEY)!)).toEqual({ ...DEFAULT_PREFS, align: "left" });

    const own = JSON.stringify({ align: "right" });
    localStorage.setItem(DISPLAY_PREFS_KEY, own);
    loadDisplayPrefs();
    expect(localStorage.getItem(DISPLAY_PREFS_KEY)).toBe(own);
  });

  it.each([
    ["#00BFFF", "#00BFFF"],
    ["#abaeb5cc", "#abaeb5"],
    ["rgba(255,255,255,0.7)", "#ffffff"],
    ["rgb(0, 191, 255)", "#00bfff"],
    ["RGBA(15, 18, 24, 0.8)", "#0f1218"],
    ["rgb(300, -1, 7)", "#abaeb5"],
    ["deepskyblue", "#abaeb5"],
    ["", "#abaeb5"],
  ])("the colour picker shows %s as %s", (stored, shown) => {
    expect(pickerColor(stored)).toBe(shown);
  });
});

describe("font size, position and offset", () => {
  it.each<[string | null, number]>([
    [null, 28],
    ["", 28],
    ["abc", 28],
    ["60", 48],
    ["8", 16],
    ["30.6", 31],
    ["16", 16],
  ])("font size %j reads as %i px", (raw, size) => {
    expect(readFontSize(raw)).toBe(size);
  });

  it.each([
    ["top", "top"],
    ["center", "center"],
    ["bottom", "bottom"],
    ["middle", "bottom"],
    [null, "bottom"],
  ] as const)("position %j reads as %s", (raw, position) => {
    expect(readLyricPosition(raw)).toBe(position);
  });

  it.each<[number, string]>([
    [0, "+0.0s"],
    [0.5, "+0.5s"],
    [1.5, "+1.5s"],
    [-1, "-1.0s"],
    [-0.04, "+0.0s"],
  ])("offset %d shows as %s", (offset, text) => {
    expect(offsetText(offset)).toBe(text);
  });

  it("three steps earlier from nothing stored give +1.5s, steps round to one decimal", () => {
    let offset = readOffset(null);
    for (let i = 0; i < 3; i += 1) offset = steppedOffset(offset, 0.5);
    expect(offsetText(offset)).toBe("+1.5s");
    expect(steppedOffset(0.1, 0.2)).toBe(0.3);
    expect(steppedOffset(0, -0.5)).toBe(-0.5);
    expect(readOffset("x")).toBe(0);
  });
});

describe("error reason text", () => {
  it.each<[unknown, string]>([
    [undefined, "未知错误"],
    [null, "未知错误"],
    ["a window with label `desktop-lyrics` already exists", "a window with label `desktop-lyrics` already exists"],
    [new Error("boom"), "boom"],
    [{ code: 3 }, '{"code":3}'],
    [42, "42"],
  ])("%j gives %s", (error, text) => {
    expect(errorReasonText(error)).toBe(text);
  });
});
