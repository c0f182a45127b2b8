import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { HostBridge } from "./bridge-types";
import type { ByteAnswer, ByteRequest } from "./byte-worker";

class FakeWorker {
  static made: FakeWorker[] = [];
  posted: Array<{ request: ByteRequest; transfer: Transferable[] }> = [];
  onmessage: ((event: MessageEvent<ByteAnswer>) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  terminated = false;
  constructor() {
    FakeWorker.made.push(this);
  }
  postMessage(request: ByteRequest, transfer: Transferable[] = []) {
    this.posted.push({ request, transfer });
  }
  terminate() {
    this.terminated = true;
  }
  answer(answer: ByteAnswer) {
    this.onmessage?.({ data: answer } as MessageEvent<ByteAnswer>);
  }
}

const BASE = "http://127.0.0.1:4321/0123456789abcdef0123456789abcdef/";

describe("byte path in the worker", () => {
  let commands: typeof import("./commands");
  let pageFetches: Array<{ method: string; url: string; body: Uint8Array | null }>;

  beforeEach(async () => {
    FakeWorker.made = [];
    pageFetches = [];
    vi.stubGlobal("Worker", FakeWorker);
    vi.stubGlobal(
      "fetch",
      vi.fn(async (url: string, init: RequestInit = {}) => {
        const method = init.method ?? "GET";
        pageFetches.push({ method, url, body: init.body instanceof Uint8Array ? init.body : null });
        if (method === "POST") return new Response(JSON.stringify({ id: null, ok: true, value: "/下载/页面.mp3" }));
        return new Response(new Uint8Array([4, 5, 6]), { headers: { "X-File-Name": "a.mp3" } });
      }),
    );
    const bridge: HostBridge = {
      label: "main",
      fileBase: BASE,
      invoke: vi.fn(async () => null),
      listen: () => () => {},
      onCloseRequested: () => () => {},
    };
    window.__SONWICK_DESKTOP__ = true;
    window.__SONWICK_IPC__ = bridge;
    vi.resetModules();
    commands = await import("./commands");
  });

  afterEach(() => {
    vi.unstubAllGlobals();
    delete window.__SONWICK_DESKTOP__;
    delete window.__SONWICK_IPC__;
  });

  it("matches answers to their requests in any order and drops answers nobody waits for", async () => {
    const read = commands.readLocalFileBytes("/音乐/a.mp3");
    const head = commands.readLocalFileHeadBytes("/音乐/b.mp3", 10);
    const save = commands.saveDownloadedFileToDirectory("/下载", "歌.mp3", new Uint8Array([1]));
    const failed = commands.saveDownloadedFile("歌.mp3", new Uint8Array([2]));
    const [worker] = FakeWorker.made;
    expect(FakeWorker.made).toHaveLength(1);
    const [r, h, s, f] = worker.posted.map((p) => p.request);
    expect(r.job).toEqual({ kind: "read", url: `${BASE}L-mfs-S5kC9hLm1wMw/a.mp3`, maxBytes: undefined });
    expect(h.job).toMatchObject({ kind: "read", maxBytes: 10 });
    expect(s.job).toMatchObject({ kind: "send", url: expect.stringContaining(`${BASE}commands/save_downloaded_file_to_directory?args=`) });
    worker.answer({ id: 999, value: "无人等待" });
    worker.answer({ id: f.id, error: "磁盘已满" });
    worker.answer({ id: s.id, value: "/下载/歌.mp3" });
    worker.answer({ id: h.id, file: { fileName: "b.mp3", bytes: new Uint8Array([9]) } });
    worker.answer({ id: r.id, file: { fileName: "a.mp3", bytes: new Uint8Array([1, 2]) } });
    await expect(read).resolves.toEqual({ fileName: "a.mp3", bytes: new Uint8Array([1, 2]) });
    await expect(head).resolves.toEqual({ fileName: "b.mp3", bytes: new Uint8Array([9]) });
    await expect(save).resolves.toBe("/下载/歌.mp3");
    await expect(failed).rejects.toBe("磁盘已满");
    // The page itself fetched nothing.
    expect(pageFetches).toEqual([]);
  });

  it("hands a save over as one copy of its bytes, and the caller keeps its own", async () => {
    const file = new Uint8Array([0, 1, 2, 3, 4, 5, 6, 7]);
    const view = file.subarray(2, 5);
    void commands.saveDownloadedFile("歌.mp3", view);
    const [{ request, transfer }] = FakeWorker.made[0].posted;
    const body = (request.job as { body: Uint8Array }).body;
    expect(Array.from(body)).toEqual([2, 3, 4]);
    // Only the saved bytes are handed over, in a buffer of their own.
    expect(body.buffer).not.toBe(file.buffer);
    expect(body.buffer.byteLength).toBe(3);
    expect(transfer).toEqual([body.buffer]);
    expect(Array.from(view)).toEqual([2, 3, 4]);
  });

  it("runs in the page when the worker dies, for what was in flight and all later transfers", async () => {
    const read = commands.readLocalFileBytes("/音乐/a.mp3");
    const save = commands.saveDownloadedFileToDirectory("/下载", "歌.mp3", new Uint8Array([7, 8]));
    const [worker] = FakeWorker.made;
    worker.onerror?.({ preventDefault() {} } as ErrorEvent);
    // A late answer of the dead worker changes nothing.
    worker.answer({ id: worker.posted[0].request.id, error: "迟到的回答" });
    await expect(read).resolves.toEqual({ fileName: "a.mp3", bytes: new Uint8Array([4, 5, 6]) });
    await expect(save).resolves.toBe("/下载/页面.mp3");
    await expect(commands.readLocalFileHeadBytes("/音乐/a.mp3", 3)).resolves.toMatchObject({ fileName: "a.mp3" });
    expect(worker.terminated).toBe(true);
    expect(FakeWorker.made).toHaveLength(1);
    expect(pageFetches.map((f) => f.method)).toEqual(["GET", "POST", "GET"]);
    // The page sends the caller's bytes themselves.
    expect(Array.from(pageFetches[1].body ?? [])).toEqual([7, 8]);
  });

  it("runs in the page when no worker can be started", async () => {
    vi.stubGlobal(
      "Worker",
      class {
        constructor() {
          throw new Error("blocked by policy");
        }
      },
    );
    vi.resetModules();
    commands = await import("./commands");
    await expect(commands.readLocalFileBytes("/音乐/a.mp3")).resolves.toMatchObject({ fileName: "a.mp3" });
    expect(pageFetches).toHaveLength(1);
  });
});
