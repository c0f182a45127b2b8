import { describe, expect, it } from "vitest";
import { describeError } from "./describe-error";

const NETWORK = "无法连接服务器，请检查服务端是否启动、服务器地址是否正确";
const long = "错".repeat(81);

describe("describeError", () => {
  it.each<[string, unknown, string]>([
    ["absent failure", undefined, "未知错误"],
    ["empty message", new Error(""), "未知错误"],
    ["fetch failure", new TypeError("Failed to fetch"), NETWORK],
    ["webkit load failure", new TypeError("Load failed"), NETWORK],
    ["marked network error", new Error("Could not connect (network error)"), NETWORK],
    ["refused", "connect ECONNREFUSED 127.0.0.1:8080", NETWORK],
    ["timeout", new Error("Request Timeout"), NETWORK],
    ["missing bucket", new Error("HTTP 500: NoSuchBucket"), "对象存储尚未正确配置，歌手已保存，但头像无法上传"],
    ["avatar upload", new Error("头像上传失败：磁盘已满 500"), "头像上传失败：磁盘已满 500"],
    ["HTTP form with own detail", new Error("HTTP 403: 无权访问该空间"), "无权访问该空间"],
    ["HTTP form lower case", new Error("http 409:   名称已存在  "), "名称已存在"],
    ["not found detail", new Error("HTTP 404: Not Found"), "内容不存在或当前空间不可访问，请刷新列表后重试"],
    ["empty detail 401", new Error("HTTP 401: "), "登录已过期，请重新登录"],
    ["empty detail 403", new Error("HTTP 403: "), "没有访问权限，请确认当前空间权限后重试"],
    ["internal error detail", new Error("HTTP 500: Internal Server Error"), "服务器内部错误，请查看服务端日志"],
    ["envelope mentioning 409", new Error("冲突 409"), "资源状态冲突，请刷新后重试"],
    ["envelope mentioning 413", new Error("上传内容 413"), "当前空间容量不足"],
    ["plain 401 text", "token 401", "登录已过期，请重新登录"],
    ["long message", new Error(long), `${"错".repeat(80)}...`],
    ["exactly 80 characters", "字".repeat(80), "字".repeat(80)],
    ["plain message", new Error("歌手名称不能为空"), "歌手名称不能为空"],
    ["non-error value", 42, "42"],
    ["record with message", { message: "请求失败" }, "请求失败"],
  ])("%s", (_case, failure, expected) => {
    expect(describeError(failure)).toBe(expected);
  });
});
