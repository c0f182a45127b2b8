import { afterEach, describe, expect, it } from "vitest";
import { convertFileSrc, encodeFilePath } from "./file-src";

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

function decodeFilePath(encoded: string): string {
  const binary = atob(encoded.replace(/-/g, "+").replace(/_/g, "/"));
  return new TextDecoder().decode(Uint8Array.from(binary, (c) => c.charCodeAt(0)));
}

afterEach(() => {
  delete window.__SONWICK_DESKTOP__;
  delete window.__SONWICK_IPC__;
});

describe("encodeFilePath", () => {
  it.each([
    ["/", "Lw"],
    ["/a", "L2E"],
    ["/ab", "L2Fi"],
    ["/音", "L-mfsw"],
    ["/?>", "Lz8-"],
  ])("writes %s as unpadded base64url %s", (path, encoded) => {
    expect(encodeFilePath(path)).toBe(encoded);
  });
});

describe("convertFileSrc", () => {
  it.each([
    ["/home/me/music/a.mp3", "a.mp3"],
    ["/音乐/周杰伦 - 晴天.flac", "%E5%91%A8%E6%9D%B0%E4%BC%A6%20-%20%E6%99%B4%E5%A4%A9.flac"],
    ["/tmp/a?b#c%41.mp3", "a%3Fb%23c%2541.mp3"],
  ])("turns %s into the host's address of the file", (path, name) => {
    installBridge();
    const address = convertFileSrc(path);
    expect(address).toBe(`${BASE}${encodeFilePath(path)}/${name}`);
    const encoded = new URL(address).pathname.split("/")[2];
    expect(decodeFilePath(encoded)).toBe(path);
  });

  it("answers an empty address in browser preview", () => {
    expect(convertFileSrc("/home/me/a.mp3")).toBe("");
  });
});
