import { describe, expect, it } from "vitest";
import { deletionConfirmed, deletionProblem, feedbackProblem, passwordProblem, phoneInput } from "./account-rules";

describe("feedbackProblem", () => {
  it.each([
    [{ title: "", content: "x" }, "请填写反馈标题。"],
    [{ title: "   ", content: "" }, "请填写反馈标题。"],
    [{ title: "黑屏", content: " \n " }, "请填写反馈内容。"],
    [{ title: "黑屏", content: "切歌后黑屏" }, ""],
  ])("%j → %j", (fields, expected) => {
    expect(feedbackProblem(fields)).toBe(expected);
  });
});

describe("passwordProblem", () => {
  const good = { oldPassword: "old-pass", newPassword: "123456", confirmPassword: "123456" };
  it.each([
    ["signed out comes first", false, { ...good, oldPassword: "" }, "请先登录后再修改密码。"],
    ["old password empty", true, { ...good, oldPassword: "" }, "请输入原密码。"],
    ["five characters are refused", true, { ...good, newPassword: "12345", confirmPassword: "12345" }, "新密码至少需要 6 位。"],
    ["six Chinese characters count as six", true, { ...good, newPassword: "六个中文字符", confirmPassword: "六个中文字符" }, ""],
    ["confirmation differs", true, { ...good, confirmPassword: "1234567" }, "两次输入的新密码不一致。"],
    ["all good", true, good, ""],
  ])("%s", (_name, signedIn, fields, expected) => {
    expect(passwordProblem(signedIn, fields)).toBe(expected);
  });
});

describe("account deletion", () => {
  const phone = "13800000001";
  const good = { phone, password: "secret", confirmText: "注销账号" };
  it.each([
    ["signed out", false, phone, good, "请先登录后再注销账号。"],
    ["phone empty", true, phone, { ...good, phone: "  " }, "请输入当前账号手机号。"],
    ["another phone", true, phone, { ...good, phone: "13900000000" }, "输入的手机号与当前登录账号不一致。"],
    ["blanks inside the phone are ignored", true, phone, { ...good, phone: "138 0000 0001" }, ""],
    ["unknown signed-in phone takes any", true, "", { ...good, phone: "13900000000" }, ""],
    ["password empty", true, phone, { ...good, password: "" }, "请输入当前账号密码。"],
    ["wrong confirmation", true, phone, { ...good, confirmText: "注销" }, "请输入确认文本：注销账号"],
    ["confirmation with a trailing blank", true, phone, { ...good, confirmText: "注销账号 " }, ""],
  ])("%s", (_name, signedIn, signedInPhone, fields, expected) => {
    expect(deletionProblem(signedIn, signedInPhone, fields)).toBe(expected);
  });

  it.each([
    ["注销账号", true],
    ["注销账号 ", true],
    [" 注销账号", true],
    ["注销 账号", false],
    ["注销账号。", false],
    ["", false],
  ])("confirmation %j enables the button: %s", (text, expected) => {
    expect(deletionConfirmed(text)).toBe(expected);
  });

  it("typing drops blanks from the phone", () => {
    expect(phoneInput(" 138 0000\t0001 ")).toBe("13800000001");
  });
});
