import { describe, expect, it } from "vitest";
import { isWarningMessage } from "./format";

describe("isWarningMessage", () => {
  it.each([
    ["正式上传完成：成功 4 首，失败 0 首。", false, false],
    ["正式上传完成：成功 5 首，失败 1 首。", true, true],
    ["上传已暂停：本轮完成 2/5，可以继续上传剩余项目。", false, true],
    ["上传已取消：本轮成功 1 首，失败 0 首，剩余项目仍保留在队列。", false, true],
    ["正在暂停，等待当前上传中的歌曲完成...", false, true],
    ["正在取消，等待当前上传中的歌曲完成...", false, true],
    ["失败项已清空。", false, false],
    ["失败项已恢复为待上传，点击“上传入库”会自动检查后继续。", false, false],
    ["这些文件已经在整理队列中。", false, false],
  ])("%s (last run failed: %s) is a warning: %s", (message, lastRunFailed, warning) => {
    expect(isWarningMessage(message, lastRunFailed)).toBe(warning);
  });
});
