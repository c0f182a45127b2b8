import { describe, expect, it } from "vitest";
import type { RecentPlay } from "../state";
import { avatarLetter, displayName, playTimeText, progressPercent, usageWidth, visibleRecentPlays } from "./user-center-rules";

describe("display name and avatar letter", () => {
  it.each([
    [{ nickname: "  小林 ", phone: "13800000001" }, "", "小林", "小"],
    [{ nickname: "  ", phone: "13800000001" }, "", "13800000001", "1"],
    [{}, "13900000000", "13900000000", "1"],
    [{ nickname: "", phone: "" }, "", "用户", "用"],
    [undefined, "", "用户", "用"],
    [{ nickname: "alice" }, "", "alice", "A"],
  ])("%j with session phone %j shows %s and %s", (profile, phone, name, letter) => {
    expect(displayName(profile, phone)).toBe(name);
    expect(avatarLetter(displayName(profile, phone))).toBe(letter);
  });
});

describe("visibleRecentPlays", () => {
  const play = (id: number | string, sourceType: "cloud" | "local", spaceId: number): RecentPlay => ({
    song: { id, sourceType, title: `歌${id}` },
    playedAt: 0,
    spaceId,
  });

  it("hides cloud songs of other spaces and keeps local ones", () => {
    const recent = [play(1, "cloud", 7), play(2, "cloud", 8), play("/m/a.flac", "local", 8), play(3, "cloud", 0)];
    expect(visibleRecentPlays(recent, 7).map((entry) => entry.song.id)).toEqual([1, "/m/a.flac", 3]);
  });

  it("shows at most eight", () => {
    const recent = Array.from({ length: 12 }, (_, index) => play(index, "cloud", 7));
    expect(visibleRecentPlays(recent, 7)).toHaveLength(8);
    expect(visibleRecentPlays(recent, 7, 3).map((entry) => entry.song.id)).toEqual([0, 1, 2]);
  });
});

describe("playTimeText", () => {
  const now = new Date(2026, 2, 7, 22, 15).getTime();
  it.each([
    [new Date(2026, 2, 7, 9, 5).getTime(), "今天 09:05"],
    [new Date(2026, 2, 7, 0, 0).getTime(), "今天 00:00"],
    [new Date(2026, 2, 6, 23, 59).getTime(), "03/06 23:59"],
    [new Date(2025, 2, 7, 14, 30).getTime(), "03/07 14:30"],
  ])("%d reads %s", (playedAt, expected) => {
    expect(playTimeText(playedAt, now)).toBe(expected);
  });
});

describe("bars", () => {
  it.each([
    [undefined, 0],
    [-3, 0],
    [42.5, 42.5],
    [140, 100],
  ])("usage %j fills %d %%", (percent, expected) => {
    expect(usageWidth(percent)).toBe(expected);
  });

  it.each([
    [30, 120, 25],
    [10, 0, 0],
    [200, 120, 100],
    [Number.NaN, 100, 0],
  ])("progress %d of %d is %d %%", (time, duration, expected) => {
    expect(progressPercent(time, duration)).toBe(expected);
  });
});
