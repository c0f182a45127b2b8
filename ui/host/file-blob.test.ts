import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { readLocalFileBlob } from "./file-blob";
import { PREVIEW_TEXT } from "./invoke";

const BASE = "http://127.0.0.1:4321/0123456789abcdef0123456789abcdef/";
let answers: Response[];
let urls: string[];

beforeEach(() => {
  answers = [];
  urls = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string) => {
      urls.push(url);
      const response = answers.shift();
      if (!response) throw new TypeError("Load failed");
      return response;
    }),
  );
  window.__SONWICK_DESKTOP__ = true;
  window.__SONWICK_IPC__ = { label: "main", fileBase: BASE, invoke: vi.fn(), listen: () => () => {}, onCloseRequested: () => () => {} };
});

afterEach(() => {
  vi.unstubAllGlobals();
  delete window.__SONWICK_DESKTOP__;
  delete window.__SONWICK_IPC__;
});

describe("local file as a blob", () => {
  it("answers the file server's body as a blob under the answered name", async () => {
    answers.push(new Response(new Uint8Array([1, 2, 255]), { headers: { "X-File-Name": encodeURIComponent("歌 1.flac") } }));
    const file = await readLocalFileBlob("/音乐/歌 1.flac");
    expect(file.fileName).toBe("歌 1.flac");
    expect(Array.from(new Uint8Array(await file.blob.arrayBuffer()))).toEqual([1, 2, 255]);
    expect(urls).toEqual([`${BASE}${btoaUrl("/音乐/歌 1.flac")}/${encodeURIComponent("歌 1.flac")}`]);
  });

  it.each([
    ["a missing file", "/gone.flac", new Response("文件不存在，请重新选择", { status: 404 }), "文件不存在，请重新选择"],
    ["an unreadable file", "/root.flac", new Response("Permission denied (os error 13)", { status: 403 }), "Permission denied (os error 13)"],
    ["a failure without text", "/a.flac", new Response("", { status: 500 }), "HTTP 500"],
    ["a relative path", "a.flac", undefined, "文件不存在，请重新选择"],
    ["a host that is gone", "/a.flac", undefined, "Load failed"],
  ])("rejects a read of %s with its text", async (_name, path, response, text) => {
    if (response) answers.push(response);
    await expect(readLocalFileBlob(path)).rejects.toBe(text);
  });

  it("is a desktop-only read", async () => {
    delete window.__SONWICK_DESKTOP__;
    await expect(readLocalFileBlob("/a.flac")).rejects.toBe(`${PREVIEW_TEXT}（read_local_file_bytes）`);
    expect(urls).toEqual([]);
  });
});

function btoaUrl(path: string): string {
  let binary = "";
  for (const byte of new TextEncoder().encode(path)) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}
