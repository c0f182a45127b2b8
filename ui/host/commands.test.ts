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

let invoked: Array<{ command: string; args: Record<string, unknown> }>;
let answer: unknown;

beforeEach(() => {
  invoked = [];
  answer = null;
  const bridge: HostBridge = {
    label: "main",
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
  delete window.__SONWICK_DESKTOP__;
  delete window.__SONWICK_IPC__;
});

describe("host commands", () => {
  it("sends byte arrays as lists of integers", async () => {
    answer = "/下载/a.mp3";
    await saveDownloadedFileToDirectory("/下载", "a.mp3", new Uint8Array([0, 128, 255]));
    await saveDownloadedFile("a.mp3", new Uint8Array([]));
    expect(invoked).toEqual([
      { command: "save_downloaded_file_to_directory", args: { directory: "/下载", fileName: "a.mp3", bytes: [0, 128, 255] } },
      { command: "save_downloaded_file", args: { fileName: "a.mp3", bytes: [] } },
    ]);
  });

  it("reads byte lists back into Uint8Array", async () => {
    answer = { fileName: "a.lrc", bytes: [1, 2, 255] };
    const file = await readLocalFileBytes("/a.lrc");
    expect(file.bytes).toBeInstanceOf(Uint8Array);
    expect(Array.from(file.bytes)).toEqual([1, 2, 255]);
    await readLocalFileHeadBytes("/a.mp3", 1024);
    expect(invoked[1]).toEqual({ command: "read_local_file_head_bytes", args: { path: "/a.mp3", maxBytes: 1024 } });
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
