import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { HostBridge } from "./bridge-types";
import {
  credentialDelete,
  credentialGet,
  initializeImportWorkspace,
  readLocalFileBytes,
  readLocalFileHeadBytes,
  saveDownloadedFile,
  saveDownloadedFileToDirectory,
  scanAudioDirectory,
  selectAudioDirectoryEntries,
  selectAudioEntries,
} from "./commands";

const wireEntry = {
  path: "/音乐/a.MP3",
  fileName: "a.MP3",
  fileSize: 3,
  modifiedAt: 1700000000000,
  fileFormat: "MP3",
  lyricPath: "/音乐/a.lrc",
  lyricBytes: [0, 91, 255],
  title: null,
  singer: null,
  album: null,
};

const BASE = "http://127.0.0.1:4321/0123456789abcdef0123456789abcdef/";

let invoked: Array<{ command: string; args: Record<string, unknown> }>;
let answer: unknown;
let fetched: Response[];
let requests: Array<{ method: string; url: string; range: string | null; body: Uint8Array }>;

function jsonAnswer(value: unknown): Response {
  return new Response(JSON.stringify(value), { headers: { "Content-Type": "application/json" } });
}

beforeEach(() => {
  invoked = [];
  answer = null;
  fetched = [];
  requests = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit = {}) => {
      const headers = new Headers(init.headers);
      const body = init.body instanceof Uint8Array ? init.body : new Uint8Array(0);
      requests.push({ method: init.method ?? "GET", url, range: headers.get("Range"), body });
      const response = fetched.shift();
      if (!response) throw new TypeError("no answer prepared");
      return response;
    }),
  );
  const bridge: HostBridge = {
    label: "main",
    fileBase: BASE,
    invoke: vi.fn(async (command: string, args: Record<string, unknown>) => {
      invoked.push({ command, args });
      if (typeof answer === "string" && answer.startsWith("error:")) throw answer.slice(6);
      return answer;
    }),
    listen: () => () => {},
    onCloseRequested: () => () => {},
  };
  window.__SONWICK_DESKTOP__ = true;
  window.__SONWICK_IPC__ = bridge;
});

afterEach(() => {
  vi.unstubAllGlobals();
  delete window.__SONWICK_DESKTOP__;
  delete window.__SONWICK_IPC__;
});

describe("host commands", () => {
  it("sends saved bytes as the body of a POST to the file server", async () => {
    fetched.push(jsonAnswer({ id: null, ok: true, value: "/下载/a.mp3" }), jsonAnswer({ id: null, ok: true, value: null }));
    await expect(saveDownloadedFileToDirectory("/下载", "a.mp3", new Uint8Array([0, 128, 255]))).resolves.toBe("/下载/a.mp3");
    await expect(saveDownloadedFile("a.mp3", new Uint8Array([]))).resolves.toBeNull();
    expect(requests.map((r) => [r.method, r.url])).toEqual([
      ["POST", `${BASE}commands/save_downloaded_file_to_directory?args=${encodeURIComponent('{"directory":"/下载","fileName":"a.mp3"}')}`],
      ["POST", `${BASE}commands/save_downloaded_file?args=${encodeURIComponent('{"fileName":"a.mp3"}')}`],
    ]);
    expect(Array.from(requests[0].body)).toEqual([0, 128, 255]);
    expect(invoked).toEqual([]);
  });

  it.each([
    ["the command's error", jsonAnswer({ id: null, ok: false, error: "No space left on device (os error 28)" }), "No space left on device (os error 28)"],
    ["a refusal", new Response("", { status: 403 }), "HTTP 403"],
  ])("rejects a save with %s", async (_name, response, text) => {
    fetched.push(response);
    await expect(saveDownloadedFile("a.mp3", new Uint8Array([1]))).rejects.toBe(text);
  });

  it("reads whole files and heads from the file server into Uint8Array", async () => {
    fetched.push(
      new Response(new Uint8Array([1, 2, 255]), { headers: { "X-File-Name": encodeURIComponent("歌 1.lrc") } }),
      new Response(new Uint8Array([7, 8]), { status: 206, headers: { "X-File-Name": "a.mp3" } }),
      new Response(null, { status: 200, headers: { "X-File-Name": "a.mp3" } }),
      new Response("", { status: 416, headers: { "X-File-Name": "empty.mp3" } }),
    );
    const file = await readLocalFileBytes("/音乐/歌 1.lrc");
    expect(file.fileName).toBe("歌 1.lrc");
    expect(file.bytes).toBeInstanceOf(Uint8Array);
    expect(Array.from(file.bytes)).toEqual([1, 2, 255]);
    expect(Array.from((await readLocalFileHeadBytes("/a.mp3", 2)).bytes)).toEqual([7, 8]);
    expect((await readLocalFileHeadBytes("/a.mp3", 0)).bytes.length).toBe(0);
    expect(await readLocalFileHeadBytes("/empty.mp3", 64 * 1024 * 1024)).toEqual({ fileName: "empty.mp3", bytes: new Uint8Array(0) });
    expect(requests.map((r) => [r.method, r.range])).toEqual([
      ["GET", null],
      ["GET", "bytes=0-1"],
      ["HEAD", null],
      ["GET", "bytes=0-33554431"],
    ]);
    expect(requests[0].url).toBe(`${BASE}L-mfs-S5kC_mrYwgMS5scmM/${encodeURIComponent("歌 1.lrc")}`);
    expect(invoked).toEqual([]);
  });

  it.each([
    ["a missing file", "/gone.mp3", new Response("文件不存在，请重新选择", { status: 404 }), "文件不存在，请重新选择"],
    ["an unreadable file", "/root.mp3", new Response("Permission denied (os error 13)", { status: 403 }), "Permission denied (os error 13)"],
    ["a relative path", "a.mp3", undefined, "文件不存在，请重新选择"],
  ])("rejects a read of %s with the host's text", async (_name, path, response, text) => {
    if (response) fetched.push(response);
    await expect(readLocalFileBytes(path)).rejects.toBe(text);
  });

  it.each([-1, 1.5, Number.NaN])("refuses a head read of %s bytes without asking the host", async (maxBytes) => {
    await expect(readLocalFileHeadBytes("/a.mp3", maxBytes)).rejects.toMatch(/^invalid args `maxBytes`/);
    expect(requests).toEqual([]);
  });

  it.each([
    ["scan", () => scanAudioDirectory("/音乐"), { directory: "/音乐", entries: [wireEntry] }],
    ["dialog scan", () => selectAudioDirectoryEntries(), { directory: "/音乐", entries: [wireEntry] }],
  ])("converts the lyric bytes of entries (%s)", async (_name, call, wire) => {
    answer = wire;
    const scan = await call();
    expect(scan?.entries[0].lyricBytes).toEqual(new Uint8Array([0, 91, 255]));
    expect(scan?.entries[0].fileFormat).toBe("MP3");
  });

  it("keeps null lyric bytes and cancelled dialogs as they are", async () => {
    answer = [{ ...wireEntry, lyricBytes: null }];
    expect((await selectAudioEntries())[0].lyricBytes).toBeNull();
    answer = null;
    expect(await selectAudioDirectoryEntries()).toBeNull();
    answer = [];
    expect(await selectAudioEntries()).toEqual([]);
  });

  it("converts the entries of a workspace scan", async () => {
    answer = {
      directory: "/资料包",
      initialized: true,
      hasExcel: true,
      hasReadme: true,
      missingDirs: [],
      audioCount: 1,
      lyricCount: 1,
      artistImageCount: 0,
      albumImageCount: 0,
      otherImageCount: 0,
      totalFiles: 5,
      totalBytes: 100,
      templateSongCount: 0,
      templateErrors: [],
      artists: [],
      albums: [],
      entries: [wireEntry],
    };
    const scan = await initializeImportWorkspace("/资料包");
    expect(invoked[0]).toEqual({ command: "initialize_import_workspace", args: { directory: "/资料包" } });
    expect(scan.entries[0].lyricBytes).toBeInstanceOf(Uint8Array);
    expect(scan.totalFiles).toBe(5);
  });

  it("passes the host's error text through", async () => {
    answer = "error:系统凭据存储不可用：no service";
    await expect(credentialGet("13800000000")).rejects.toBe("系统凭据存储不可用：no service");
    answer = null;
    await credentialDelete("13800000000");
    expect(invoked[1]).toEqual({ command: "credential_delete", args: { account: "13800000000" } });
  });
});
