import { describe, expect, it } from "vitest";
import { gigabyteInputValue, gigabytesToBytes, roleDescription, roleLabel, shortRoleLabel } from "./roles";

describe("role labels", () => {
  it.each<[string | undefined, string, string, string]>([
    ["OWNER", "所有者", "所有者", "所有者："],
    ["EDITOR", "可编辑", "可编辑", "可编辑："],
    ["VIEWER", "只读", "只读", "只读："],
    ["ADMIN", "管理员", "ADMIN", "成员："],
    ["MEMBER", "成员", "MEMBER", "成员："],
    ["GUEST", "GUEST", "GUEST", "成员："],
    ["", "-", "-", "成员："],
    [undefined, "-", "-", "成员："],
  ])("%s", (role, full, short, descriptionStart) => {
    expect(roleLabel(role)).toBe(full);
    expect(shortRoleLabel(role)).toBe(short);
    expect(roleDescription(role).startsWith(descriptionStart)).toBe(true);
  });
});

describe("gigabyteInputValue", () => {
  it.each<[number, string]>([
    [5 * 1073741824, "5"],
    [2.5 * 1073741824, "2.5"],
    [2.59 * 1073741824, "2.5"],
    [1073741823, "0.9"],
    [0, "0"],
    [-100, "0"],
  ])("%i bytes", (bytes, text) => {
    expect(gigabyteInputValue(bytes)).toBe(text);
  });

  it("turns GB into whole bytes", () => {
    expect(gigabytesToBytes(1.5)).toBe(1610612736);
  });
});

describe("capacity round trip", () => {
  // Every one-decimal value from 0.1 to 1024.0 GB, as typed, sent as bytes and shown again.
  const typed = Array.from({ length: 10240 }, (_, index) => ((index + 1) / 10).toFixed(1));

  it("shows every typed tenth from 0.1 to 1024.0 back as typed", () => {
    const wrong = typed.filter((text) => Number(gigabyteInputValue(gigabytesToBytes(Number(text)))) !== Number(text));
    expect(wrong).toEqual([]);
  });

  it.each<[string, string]>([
    ["0.1", "0.1"],
    ["2.3", "2.3"],
    ["4.6", "4.6"],
    ["5", "5"],
    ["1024.0", "1024"],
    ["2.35", "2.3"],
  ])("typed %s shows %s", (text, shown) => {
    expect(gigabyteInputValue(gigabytesToBytes(Number(text)))).toBe(shown);
  });

  it("still floors a byte count just below a tenth", () => {
    expect(gigabyteInputValue(Math.floor(2.3 * 1073741824) - 1000)).toBe("2.2");
  });
});
