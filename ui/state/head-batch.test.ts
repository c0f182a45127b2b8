import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { headBatcher, HEADS_PER_REQUEST, HEAD_BYTES_PER_REQUEST, splitHeads } from "./head-batch";

const ADDRESS = "http://127.0.0.1:4321/t/commands/read_file_heads";

function answerOf(parts: ({ bytes: Uint8Array } | { error: string })[]): Uint8Array<ArrayBuffer> {
  const chunks: Uint8Array[] = [];
  for (const part of parts) {
    const bytes = "bytes" in part ? part.bytes : new TextEncoder().encode(part.error);
    const head = new DataView(new ArrayBuffer(8));
    head.setUint32(0, "bytes" in part ? 0 : 1, true);
    head.setUint32(4, bytes.length, true);
    chunks.push(new Uint8Array(head.buffer), bytes);
  }
  const out = new Uint8Array(chunks.reduce((sum, chunk) => sum + chunk.length, 0));
  chunks.reduce((at, chunk) => (out.set(chunk, at), at + chunk.length), 0);
  return out;
}

describe("reading many file heads together", () => {
  const files = new Map<string, Uint8Array>();
  let requests: { path: string; maxBytes: number }[][];
  const fetcher = vi.fn(async (_url: string, init: RequestInit) => {
    const wanted = JSON.parse(String(init.body)) as { path: string; maxBytes: number; offset?: number }[];
    requests.push(wanted);
    return new Response(
      answerOf(
        wanted.map(({ path, maxBytes, offset = 0 }) =>
          files.has(path) ? { bytes: files.get(path)!.slice(offset, offset + maxBytes) } : { error: "文件不存在，请重新选择" },
        ),
      ),
    );
  });
  beforeEach(() => {
    requests = [];
    files.clear();
    fetcher.mockClear();
  });
  afterEach(() => vi.useRealTimers());

  it("gathers the reads of one turn into one request and answers each with its own bytes or error", async () => {
    files.set("/a.mp3", new Uint8Array([1, 2, 3, 4, 5]));
    files.set("/b.flac", new Uint8Array([9, 8]));
    const batcher = headBatcher(ADDRESS, fetcher);
    const reads = [batcher.read("/a.mp3", 3), batcher.read("/b.flac", 4096), batcher.read("/gone.mp3", 10), batcher.read("/a.mp3", 0), batcher.read("/a.mp3", 9, 3)];
    const results = await Promise.allSettled(reads);
    expect(requests).toEqual([
      [
        { path: "/a.mp3", maxBytes: 3 },
        { path: "/b.flac", maxBytes: 4096 },
        { path: "/gone.mp3", maxBytes: 10 },
        { path: "/a.mp3", maxBytes: 0 },
        { path: "/a.mp3", maxBytes: 9, offset: 3 },
      ],
    ]);
    expect(results).toEqual([
      { status: "fulfilled", value: new Uint8Array([1, 2, 3]) },
      { status: "fulfilled", value: new Uint8Array([9, 8]) },
      { status: "rejected", reason: "文件不存在，请重新选择" },
      { status: "fulfilled", value: new Uint8Array([]) },
      { status: "fulfilled", value: new Uint8Array([4, 5]) },
    ]);
    // A read asked for after the answer goes out in a request of its own.
    await batcher.read("/a.mp3", 1);
    expect(requests).toHaveLength(2);
  });

  it.each([
    ["files", HEADS_PER_REQUEST * 2 + 1, 16, [HEADS_PER_REQUEST, HEADS_PER_REQUEST, 1]],
    ["bytes", 5, HEAD_BYTES_PER_REQUEST / 2, [2, 2, 1]],
  ])("splits a large gathering by %s", async (_what, count, maxBytes, sizes) => {
    const batcher = headBatcher(ADDRESS, fetcher);
    await Promise.allSettled(Array.from({ length: count }, (_, index) => batcher.read(`/${index}.mp3`, maxBytes)));
    expect(requests.map((request) => request.length)).toEqual(sizes);
  });

  it.each([
    ["the request fails", () => Promise.reject(new TypeError("Load failed")), "Load failed"],
    ["the host refuses it", async () => new Response("bad arguments", { status: 400 }), "bad arguments"],
    ["the answer is cut short", async () => new Response(answerOf([{ bytes: new Uint8Array([1]) }]).slice(0, 6)), "读取文件失败：本地文件服务的应答不完整"],
  ])("rejects every read of a request when %s", async (_what, answer, text) => {
    const batcher = headBatcher(ADDRESS, answer as never);
    const results = await Promise.allSettled([batcher.read("/a.mp3", 4), batcher.read("/b.mp3", 4)]);
    expect(results).toEqual([
      { status: "rejected", reason: text },
      { status: "rejected", reason: text },
    ]);
  });

  it("reads an answer's parts in order and refuses one that runs past its end", () => {
    const answer = answerOf([{ bytes: new Uint8Array([7, 7]) }, { error: "权限不足" }]);
    expect(splitHeads(answer.buffer as ArrayBuffer, 2)).toEqual([{ bytes: new Uint8Array([7, 7]) }, { error: "权限不足" }]);
    const view = new DataView(answer.buffer);
    view.setUint32(4, 1000, true);
    expect(() => splitHeads(answer.buffer as ArrayBuffer, 2)).toThrow();
  });
});
