import { describe, expect, it } from "vitest";
import type { Space, SpaceActivity, SpaceMember } from "../state/space-records";
import {
  activityContent,
  activityTarget,
  capacityPresets,
  formatActivityTime,
  invitationStatusLabel,
  memberAvatarLetter,
  memberDisplayName,
  memberMatches,
  normalizeInvitationCode,
  parseCapacity,
  spaceAfterLeaving,
  spaceInitial,
} from "./space-rules";

const GB = 1073741824;

describe("invitation status labels", () => {
  it.each<[string | undefined, string]>([
    ["ACTIVE", "有效"],
    ["USED", "已使用"],
    ["CANCELLED", "已撤销"],
    ["EXPIRED", "已过期"],
    ["PAUSED", "PAUSED"],
    ["", "-"],
    [undefined, "-"],
  ])("%s shows %s", (status, label) => {
    expect(invitationStatusLabel(status)).toBe(label);
  });
});

describe("member names and avatar letters", () => {
  it.each<[Pick<SpaceMember, "nickname" | "phone">, string, string]>([
    [{ nickname: "小雨", phone: "13800000001" }, "小雨", "小"],
    [{ nickname: "alice", phone: "13800000001" }, "alice", "A"],
    [{ nickname: "", phone: "13800000002" }, "13800000002", "1"],
    [{ phone: "13800000003" }, "13800000003", "1"],
    [{ nickname: "", phone: "" }, "", "-"],
    [{ nickname: "😀乐", phone: "1" }, "😀乐", "😀"],
  ])("%j", (member, name, letter) => {
    expect(memberDisplayName(member)).toBe(name);
    expect(memberAvatarLetter(member)).toBe(letter);
  });

  it.each<[string, string]>([
    ["  家庭音乐  ", "家"],
    ["", "空"],
    ["   ", "空"],
  ])("space initial of %j is %s", (name, initial) => {
    expect(spaceInitial(name)).toBe(initial);
  });
});

describe("normalizeInvitationCode", () => {
  it.each<[string, string]>([
    ["ab12-cd 34", "AB12CD34"],
    ["  x-y\tz ", "XYZ"],
    ["--", ""],
  ])("%j is sent as %j", (typed, sent) => {
    expect(normalizeInvitationCode(typed)).toBe(sent);
  });
});

describe("member filter", () => {
  const member: SpaceMember = { userId: 1, nickname: "Alice", phone: "13800000001", role: "EDITOR" };
  it.each<[string, string, boolean]>([
    ["ALL", "", true],
    ["EDITOR", "", true],
    ["VIEWER", "", false],
    ["ALL", " ali ", true],
    ["ALL", "可编辑", true],
    ["ALL", "1380", false],
    ["OWNER", "alice", false],
  ])("role %s, search %j", (role, search, listed) => {
    expect(memberMatches(member, role, search)).toBe(listed);
  });
});

describe("activities", () => {
  const entry = (fields: Partial<SpaceActivity>): SpaceActivity => ({ id: 1, title: "t", createTime: "", ...fields });
  it.each<[Partial<SpaceActivity>, string | null]>([
    [{ targetType: "song", targetId: 3 }, "SONG"],
    [{ targetType: "PLAYLIST", targetId: 3 }, "PLAYLIST"],
    [{ targetType: "MEMBER", targetId: 3 }, null],
    [{ targetType: "ALBUM" }, null],
  ])("%j opens %s", (fields, type) => {
    expect(activityTarget(entry(fields))?.type ?? null).toBe(type);
  });

  it.each<[Partial<SpaceActivity>, string]>([
    [{ content: "上传了歌曲" }, "上传了歌曲"],
    [{ nickname: "小雨", phone: "1" }, "小雨 产生了一条空间动态"],
    [{ phone: "13800000001" }, "13800000001 产生了一条空间动态"],
    [{}, "成员 产生了一条空间动态"],
  ])("content of %j", (fields, text) => {
    expect(activityContent(entry(fields))).toBe(text);
  });

  it.each<[string, string]>([
    ["2026-03-05T08:07:00", "03/05 08:07"],
    ["2026-12-15T23:59:00", "12/15 23:59"],
    ["昨天", "昨天"],
    ["", ""],
  ])("time %j shows %j", (text, shown) => {
    expect(formatActivityTime(text)).toBe(shown);
  });
});

describe("capacity fields and presets", () => {
  it.each<[string, number | null]>([
    ["5", 5],
    [" 2.5 ", 2.5],
    ["0", null],
    ["-1", null],
    ["abc", null],
    ["", null],
    ["Infinity", null],
  ])("%j reads %s", (text, value) => {
    expect(parseCapacity(text)).toBe(value);
  });

  it("shows sizes above 0 once each", () => {
    const presets = capacityPresets([
      { label: (n) => `已用 ${n}GB`, bytes: 0 },
      { label: (n) => `已用 ${n}GB`, bytes: 5 * GB },
      { label: (n) => `当前 ${n}GB`, bytes: 5 * GB },
      { label: (n) => `当前 ${n}GB`, bytes: 2.5 * GB },
    ]);
    expect(presets).toEqual([
      { label: "已用 5GB", value: "5" },
      { label: "当前 2.5GB", value: "2.5" },
    ]);
  });
});

describe("the space after leaving", () => {
  const space = (spaceId: number, isDefault = 0) => ({ spaceId, isDefault }) as Space;
  it.each<[Space[], number, number | undefined]>([
    [[space(1), space(2, 1), space(3)], 1, 2],
    [[space(1, 1), space(2), space(3)], 1, 2],
    [[space(1, 1)], 1, 1],
    [[], 1, undefined],
  ])("%#", (list, left, chosen) => {
    expect(spaceAfterLeaving(list, left)?.spaceId).toBe(chosen);
  });
});
