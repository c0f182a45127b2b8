import { afterEach, describe, expect, it } from "vitest";
import { convertFileSrc } from "./file-src";

const BASE = "http://127.0.0.1:40123/0123456789abcdef0123456789abcdef/";

function installBridge(): void {
  window.__SONWICK_DESKTOP__ = true;
  window.__SONWICK_IPC__ = {
    label: "main",
    fileBase: BASE,
    invoke: async () => null,
    listen: () => () => {},
    onCloseRequested: () => () => {},
  };
}

afterEach(() => {
  delete window.__SONWICK_DESKTOP__;
  delete window.__SONWICK_IPC__;
});

describe("convertFileSrc", () => {
  it.each([
    ["/home/me/music/a.mp3", "%2Fhome%2Fme%2Fmusic%2Fa.mp3"],
    ["/音乐/周杰伦 - 晴天.flac", "%2F%E9%9F%B3%E4%B9%90%2F%E5%91%A8%E6%9D%B0%E4%BC%A6%20-%20%E6%99%B4%E5%A4%A9.flac"],
    ["/tmp/a?b#c%d.mp3", "%2Ftmp%2Fa%3Fb%23c%25d.mp3"],
  ])("turns %s into the host's address of the file", (path, encoded) => {
    installBridge();
    expect(convertFileSrc(path)).toBe(`${BASE}${encoded}`);
  });

  it("keeps the path recoverable from the address", () => {
    installBridge();
    const path = "/音乐/odd name (1)&x=2.mp3";
    const url = new URL(convertFileSrc(path));
    expect(decodeURIComponent(url.pathname.split("/").slice(2).join("/"))).toBe(path);
  });

  it("answers an empty address in browser preview", () => {
    expect(convertFileSrc("/home/me/a.mp3")).toBe("");
  });
});
