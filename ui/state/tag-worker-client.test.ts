import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fileHeadsAddress } from "../host";
import { installFakeHost, type FakeHost } from "./fake-host";
import { runTagJob } from "./tag-job";
import { apicFrame, concat, id3, textFrame } from "./tag-fixtures";
import type { TagAnswer, TagRequest } from "./tag-worker";

class FakeWorker {
  static made: FakeWorker[] = [];
  posted: TagRequest[] = [];
  onmessage: ((event: MessageEvent<TagAnswer>) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  terminated = false;
  constructor() {
    FakeWorker.made.push(this);
  }
  postMessage(request: TagRequest) {
    this.posted.push(request);
  }
  terminate() {
    this.terminated = true;
  }
  answer(answer: TagAnswer) {
    this.onmessage?.({ data: answer } as MessageEvent<TagAnswer>);
  }
}

const entry = (path: string) => ({ path, fileName: path.split("/").pop() ?? "", fileSize: 100, modifiedAt: 5, fileFormat: "mp3" });

describe("tag reading in the worker", () => {
  let host: FakeHost;
  let readAudioTags: typeof import("./tag-reader").readAudioTags;
  beforeEach(async () => {
    host = installFakeHost();
    FakeWorker.made = [];
    vi.stubGlobal("Worker", FakeWorker);
    vi.resetModules();
    ({ readAudioTags } = await import("./tag-reader"));
  });
  afterEach(() => host.remove());

  it("matches answers to their requests in any order and drops answers nobody waits for", async () => {
    const first = readAudioTags(entry("/m/a.mp3"));
    const second = readAudioTags(entry("/m/b.mp3"));
    await Promise.resolve();
    const [worker] = FakeWorker.made;
    expect(FakeWorker.made).toHaveLength(1);
    const [a, b] = worker.posted;
    expect(a.job).toMatchObject({ format: "mp3", audioName: "a.mp3", source: { heads: expect.stringMatching(/^http:\/\/127\.0\.0\.1:4321\/.*\/commands\/read_file_heads$/), path: "/m/a.mp3" } });
    worker.answer({ id: 999, tags: { title: "无人等待" } });
    worker.answer({ id: b.id, tags: { title: "乙" } });
    worker.answer({ id: a.id, error: "文件不存在，请重新选择" });
    await expect(second).resolves.toEqual({ title: "乙" });
    await expect(first).rejects.toBe("文件不存在，请重新选择");
    // The page itself read nothing.
    expect(host.reads).toEqual([]);
  });

  it("reads in the page when the worker dies, for what was in flight and all later files", async () => {
    host.files.set("/m/a.mp3", id3([textFrame("TIT2", "甲")]));
    host.files.set("/m/b.mp3", id3([textFrame("TIT2", "乙")]));
    const first = readAudioTags(entry("/m/a.mp3"));
    await Promise.resolve();
    const [worker] = FakeWorker.made;
    worker.onerror?.({ preventDefault() {} } as ErrorEvent);
    await expect(first).resolves.toMatchObject({ title: "甲" });
    await expect(readAudioTags(entry("/m/b.mp3"))).resolves.toMatchObject({ title: "乙" });
    expect(worker.terminated).toBe(true);
    expect(FakeWorker.made).toHaveLength(1);
    expect(host.reads).toEqual(["/m/a.mp3", "/m/b.mp3"]);
  });

  it("ends the worker once it has had no job for a while, and starts another for the next file", async () => {
    vi.useFakeTimers();
    try {
      const { TAG_WORKER_IDLE_MS } = await import("./tag-reader");
      const first = readAudioTags(entry("/m/a.mp3"));
      const second = readAudioTags(entry("/m/b.mp3"));
      await Promise.resolve();
      const [worker] = FakeWorker.made;
      worker.answer({ id: worker.posted[0].id, tags: { title: "甲" } });
      await expect(first).resolves.toEqual({ title: "甲" });
      // A job still in flight keeps it.
      vi.advanceTimersByTime(TAG_WORKER_IDLE_MS * 2);
      expect(worker.terminated).toBe(false);
      worker.answer({ id: worker.posted[1].id, tags: { title: "乙" } });
      await expect(second).resolves.toEqual({ title: "乙" });
      vi.advanceTimersByTime(TAG_WORKER_IDLE_MS - 1);
      expect(worker.terminated).toBe(false);
      vi.advanceTimersByTime(1);
      expect(worker.terminated).toBe(true);
      const third = readAudioTags(entry("/m/c.mp3"));
      await Promise.resolve();
      expect(FakeWorker.made).toHaveLength(2);
      const next = FakeWorker.made[1];
      next.answer({ id: next.posted[0].id, tags: { title: "丙" } });
      await expect(third).resolves.toEqual({ title: "丙" });
      expect(host.reads).toEqual([]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("hands back a picture whose buffer holds the picture alone", async () => {
    const cover = new Uint8Array(5000).fill(9);
    host.files.set("/m/a.mp3", concat(id3([textFrame("TIT2", "歌"), apicFrame("image/jpeg", cover)]), new Uint8Array(100_000)));
    const tags = await runTagJob({ format: "mp3", audioName: "a.mp3", fileSize: 0, source: { heads: fileHeadsAddress(), path: "/m/a.mp3" } });
    expect(tags.artwork?.bytes.byteOffset).toBe(0);
    expect(tags.artwork?.bytes.buffer.byteLength).toBe(cover.length);
  });
});
