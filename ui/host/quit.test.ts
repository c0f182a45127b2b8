import { afterEach, describe, expect, it, vi } from "vitest";
import { flushBeforeQuit, onBeforeQuit, QUIT_FLUSH_LIMIT_MS } from "./quit";

describe("flushes before quitting", () => {
  const removals: (() => void)[] = [];
  afterEach(() => {
    for (const remove of removals.splice(0)) remove();
    vi.useRealTimers();
  });

  it("runs every registered flush and waits for the slow ones; a removed flush does not run", async () => {
    const ran: string[] = [];
    removals.push(onBeforeQuit(() => void ran.push("sync")));
    removals.push(
      onBeforeQuit(async () => {
        await new Promise((done) => setTimeout(done, 20));
        ran.push("async");
      }),
    );
    const removed = onBeforeQuit(() => void ran.push("removed"));
    removed();
    removals.push(onBeforeQuit(() => Promise.reject(new Error("a failing flush"))));
    await flushBeforeQuit();
    expect(ran.sort()).toEqual(["async", "sync"]);
  });

  it("does not keep the app from quitting past the limit", async () => {
    vi.useFakeTimers();
    removals.push(onBeforeQuit(() => new Promise(() => undefined)));
    let done = false;
    void flushBeforeQuit().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(QUIT_FLUSH_LIMIT_MS - 1);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
  });
});
