import { afterEach, describe, expect, it, vi } from "vitest";
import type { HostBridge } from "./bridge-types";
import { invoke, isDesktop, PREVIEW_TEXT } from "./invoke";

function installBridge(invokeImpl: HostBridge["invoke"]): void {
  window.__SONWICK_DESKTOP__ = true;
  window.__SONWICK_IPC__ = {
    label: "main",
    fileBase: "",
    invoke: invokeImpl,
    listen: () => () => {},
    onCloseRequested: () => () => {},
  };
}

afterEach(() => {
  delete window.__SONWICK_DESKTOP__;
  delete window.__SONWICK_IPC__;
});

describe("isDesktop", () => {
  it.each([
    [undefined, false],
    [false, false],
    [true, true],
  ])("marker %s reads as %s", (marker, expected) => {
    if (marker !== undefined) window.__SONWICK_DESKTOP__ = marker;
    expect(isDesktop()).toBe(expected);
  });
});

describe("invoke", () => {
  it("rejects with a Chinese text naming the command in browser preview", async () => {
    await expect(invoke("ping")).rejects.toBe(`${PREVIEW_TEXT}（ping）`);
  });

  it("passes the command and an empty argument object to the host", async () => {
    const host = vi.fn().mockResolvedValue("pong");
    installBridge(host);
    await expect(invoke<string>("ping")).resolves.toBe("pong");
    expect(host).toHaveBeenCalledWith("ping", {});
  });

  it("resolves with what the host answers, null included", async () => {
    installBridge(vi.fn().mockResolvedValue(null));
    await expect(invoke("select_directory")).resolves.toBeNull();
  });

  it.each([
    ["a text", "文件不存在，请重新选择", "文件不存在，请重新选择"],
    ["an Error", new Error("No such file or directory (os error 2)"), "No such file or directory (os error 2)"],
    ["another value", 42, "42"],
  ])("rejects with the host's error text when it fails with %s", async (_kind, failure, text) => {
    installBridge(vi.fn().mockRejectedValue(failure));
    await expect(invoke("read_local_file_bytes", { path: "/a" })).rejects.toBe(text);
  });
});
