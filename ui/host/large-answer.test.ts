import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AnswerRequest } from "./answer-worker";
import type { AnswerOutcome } from "./answer-job";
import type { HostBridge } from "./bridge-types";

const BASE = "http://127.0.0.1:4321/0123456789abcdef0123456789abcdef/";
const wireEntry = {
  path: "/音乐/歌手/专辑/a.MP3",
  fileName: "a.MP3",
  fileSize: 3,
  modifiedAt: 1700000000000,
  fileFormat: "MP3",
  lyricPath: "/音乐/歌手/专辑/a.lrc",
  lyricBytes: [0, 91, 255],
  title: null,
  singer: null,
  album: null,
};
const scanAnswer = { directory: "/音乐", entries: [wireEntry, { ...wireEntry, path: "/音乐/b.flac", lyricPath: null, lyricBytes: null }] };
const scanAddress = `${BASE}commands/scan_audio_directory?args=${encodeURIComponent(JSON.stringify({ directory: "/音乐" }))}`;

class FakeWorker {
  static made: FakeWorker[] = [];
  posted: AnswerRequest[] = [];
  onmessage: ((event: MessageEvent<AnswerOutcome>) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  terminated = false;
  constructor() {
    FakeWorker.made.push(this);
  }
  postMessage(request: AnswerRequest) {
    this.posted.push(request);
  }
  terminate() {
    this.terminated = true;
  }
}

let commands: typeof import("./commands");
let bridgeCalls: Array<{ command: string; args: Record<string, unknown> }>;
let pageFetches: Array<{ url: string; method: string }>;
let serverAnswer: () => Response | Promise<Response>;

async function load(fileBase: string | undefined) {
  const bridge: HostBridge = {
    label: "main",
    fileBase,
    invoke: vi.fn(async (command: string, args: Record<string, unknown>) => {
      bridgeCalls.push({ command, args });
      return scanAnswer;
    }),
    listen: () => () => {},
    onCloseRequested: () => () => {},
  };
  window.__SONWICK_DESKTOP__ = true;
  window.__SONWICK_IPC__ = bridge;
  vi.resetModules();
  commands = await import("./commands");
}

beforeEach(() => {
  FakeWorker.made = [];
  bridgeCalls = [];
  pageFetches = [];
  serverAnswer = () => new Response(JSON.stringify({ id: null, ok: true, value: scanAnswer }));
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit = {}) => {
      pageFetches.push({ url, method: init.method ?? "GET" });
      return serverAnswer();
    }),
  );
});

afterEach(() => {
  vi.unstubAllGlobals();
  delete window.__SONWICK_DESKTOP__;
  delete window.__SONWICK_IPC__;
});

function expectScan(scan: Awaited<ReturnType<typeof commands.scanAudioDirectory>>) {
  expect(scan.directory).toBe("/音乐");
  expect(scan.entries.map((entry) => entry.path)).toEqual(["/音乐/歌手/专辑/a.MP3", "/音乐/b.flac"]);
  expect(scan.entries[0].lyricBytes).toEqual(new Uint8Array([0, 91, 255]));
  expect(scan.entries[1].lyricBytes).toBeNull();
}

describe("a folder's scan through the file server", () => {
  it("is a POST to the command's address whose answer is the same scan as the bridge's", async () => {
    await load(BASE);
    expectScan(await commands.scanAudioDirectory("/音乐"));
    expect(pageFetches).toEqual([{ url: scanAddress, method: "POST" }]);
    expect(bridgeCalls).toEqual([]);
  });

  it("rejects with the host's text when the command fails there, without asking again", async () => {
    await load(BASE);
    serverAnswer = () => new Response(JSON.stringify({ id: null, ok: false, error: "目录不存在" }));
    await expect(commands.scanAudioDirectory("/音乐")).rejects.toBe("目录不存在");
    expect(bridgeCalls).toEqual([]);
  });

  it.each([
    ["the server does not run the command", () => new Response("Command scan_audio_directory not found", { status: 404 })],
    ["the server cannot be reached", () => Promise.reject(new TypeError("connection refused"))],
    ["the answer is no command answer", () => new Response("<html></html>")],
  ])("goes through the bridge when %s", async (_case, answer) => {
    await load(BASE);
    serverAnswer = answer;
    expectScan(await commands.scanAudioDirectory("/音乐"));
    expect(bridgeCalls).toEqual([{ command: "scan_audio_directory", args: { directory: "/音乐" } }]);
  });

  it("goes through the bridge when the host serves no files", async () => {
    await load(undefined);
    expectScan(await commands.scanAudioDirectory("/音乐"));
    expect(pageFetches).toEqual([]);
    expect(bridgeCalls).toHaveLength(1);
  });

  it("is fetched and parsed by a worker of its own, which ends with the answer", async () => {
    vi.stubGlobal("Worker", FakeWorker);
    await load(BASE);
    const first = commands.scanAudioDirectory("/音乐");
    const second = commands.scanAudioDirectory("/音乐");
    expect(FakeWorker.made).toHaveLength(2);
    const [one, two] = FakeWorker.made;
    expect(one.posted).toEqual([{ url: scanAddress }]);
    two.onmessage?.({ data: { error: "目录不存在" } } as MessageEvent<AnswerOutcome>);
    one.onmessage?.({ data: { value: scanAnswer } } as MessageEvent<AnswerOutcome>);
    expectScan(await first);
    await expect(second).rejects.toBe("目录不存在");
    expect(FakeWorker.made.map((worker) => worker.terminated)).toEqual([true, true]);
    expect(pageFetches).toEqual([]);
    expect(bridgeCalls).toEqual([]);
  });

  it("is fetched by the page when the worker dies, and through the bridge when the server does not run it", async () => {
    vi.stubGlobal("Worker", FakeWorker);
    await load(BASE);
    const died = commands.scanAudioDirectory("/音乐");
    FakeWorker.made[0].onerror?.({ preventDefault() {} } as ErrorEvent);
    expectScan(await died);
    expect(pageFetches).toHaveLength(1);
    const unserved = commands.scanAudioDirectory("/音乐");
    FakeWorker.made[1].onmessage?.({ data: { unserved: "HTTP 404" } } as MessageEvent<AnswerOutcome>);
    expectScan(await unserved);
    expect(bridgeCalls).toHaveLength(1);
    expect(FakeWorker.made.every((worker) => worker.terminated)).toBe(true);
  });
});
