// What the queue panel costs the window on a large queue (figures, not
// pass/fail), in the browser preview in headless Chromium:
//  - "播放队列" clicked with a restored queue of 10,000 local songs: the
//    longest task of the window's thread (Long Tasks API) from the click
//    until 1 s after the current row is shown, the click to the current row
//    in the document and to it on screen, and how many rows the panel put in
//    the document, and the longest gap between painted frames;
//  - "移出队列" on a row while the panel is open: the longest task, the
//    longest frame gap and the click to the row gone.
// Each run reloads the page, so every opening starts from the same state.
//
//   npm run build
//   npx vitest run --config e2e/bench/vitest.bench.config.ts queue-panel
//
// BENCH_QUEUE_SONGS sets the number of songs (default 10000), BENCH_RUNS the
// runs (default 5), BENCH_SCREENSHOT a PNG file for a picture of the panel
// at the end of the first run. Figures are printed and written to
// build/bench/queue-panel.json.
import { mkdir, writeFile } from "node:fs/promises";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, describe, expect, it } from "vitest";
import { startStack, type Stack } from "../support/stack";

const repoRoot = resolve(fileURLToPath(new URL("../..", import.meta.url)));
const songs = Number(process.env.BENCH_QUEUE_SONGS ?? 10_000);
const runs = Number(process.env.BENCH_RUNS ?? 5);
let stack: Stack | undefined;

afterAll(async () => {
  await stack?.close();
});

interface Run {
  openInDocumentMs: number;
  /** -1: the current row was never scrolled into view. */
  openShownMs: number;
  /** 0: no task of 50 ms or more. */
  openLongestTaskMs: number;
  /** The longest gap between painted frames over the same time. */
  openFrameGapMs: number;
  rowsInDocument: number;
  removeGoneMs: number;
  removeLongestTaskMs: number;
  removeFrameGapMs: number;
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

describe("queue panel on a large queue", () => {
  it("measures opening the panel and removing an entry", async () => {
    stack = await startStack({ seedDemo: false });
    const { page } = stack;
    // Every load starts from the same stored queue, whatever the last run left.
    await page.addInitScript((count) => {
      const current = Math.floor(count / 2);
      const queue = Array.from({ length: count }, (_, n) => {
        const path = `/音乐/合集 一/专辑 ${Math.floor(n / 12)}/${String(n).padStart(5, "0")} 队列歌曲.flac`;
        return {
          id: path,
          sourceType: "local",
          title: `队列歌曲 ${n}`,
          singerName: `歌手 ${n % 300}`,
          albumName: `专辑 ${Math.floor(n / 12)}`,
          duration: 180 + (n % 120),
          fileFormat: "flac",
          localPath: path,
        };
      });
      localStorage.setItem(
        "music.player.snapshot",
        JSON.stringify({ currentSong: queue[current], queue, currentIndex: current, currentTime: 0, duration: 200, spaceId: 0, savedAt: Date.now() }),
      );
    }, songs);

    const results: Run[] = [];
    for (let run = 0; run < runs; run += 1) {
      await page.goto(stack.appUrl);
      await page.getByRole("button", { name: "播放队列" }).waitFor({ timeout: 30_000 });
      await page.locator(".player-bar").getByText(`队列歌曲 ${Math.floor(songs / 2)}`).first().waitFor({ timeout: 30_000 });
      const open = await page.evaluate(async () => {
        const tasks: PerformanceEntry[] = [];
        const observer = new PerformanceObserver((list) => tasks.push(...list.getEntries()));
        observer.observe({ type: "longtask" });
        const longest = (from: number) => Math.max(0, ...tasks.filter((t) => t.startTime + t.duration >= from).map((t) => t.duration));
        const frame = () => new Promise<number>((done) => requestAnimationFrame(done));
        // The longest gap between painted frames since the last call.
        let lastFrame = 0;
        let worstGap = 0;
        let watching = true;
        const watch = (now: number) => {
          if (lastFrame > 0) worstGap = Math.max(worstGap, now - lastFrame);
          lastFrame = now;
          if (watching) requestAnimationFrame(watch);
        };
        const gap = () => {
          const seen = worstGap;
          worstGap = 0;
          return Math.round(seen);
        };
        await frame();
        requestAnimationFrame(watch);
        await frame();
        gap();
        const button = [...document.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.getAttribute("aria-label") === "播放队列");
        const start = performance.now();
        button?.click();
        const deadline = start + 20_000;
        const inView = () => {
          const row = document.querySelector<HTMLElement>(".queue-panel .queue-row.is-active");
          const list = row?.closest(".queue-panel")?.getBoundingClientRect();
          const box = row?.getBoundingClientRect();
          return !!(box && list && box.top >= list.top && box.bottom <= list.bottom);
        };
        // The current row in the document, and (when the panel scrolls to it) on screen.
        let inDocument = 0;
        let shown = 0;
        while (!shown && performance.now() < deadline) {
          if (!inDocument && document.querySelector(".queue-panel .queue-row.is-active")) inDocument = performance.now();
          if (inView()) shown = performance.now();
          else await frame();
        }
        if (!inDocument) throw new Error("the current row never appeared");
        await new Promise((done) => setTimeout(done, 1000));
        const openLongestTaskMs = longest(start);
        const openFrameGapMs = gap();
        const rowsInDocument = document.querySelectorAll(".queue-panel .queue-row").length;

        const before = performance.now();
        const rows = [...document.querySelectorAll<HTMLElement>(".queue-panel .queue-row:not(.is-active)")];
        const target = rows[Math.floor(rows.length / 2)];
        const title = target.querySelector(".queue-title")?.textContent ?? "";
        const remove = target.querySelector<HTMLButtonElement>("button[aria-label='移出队列']");
        remove?.click();
        const titles = () => [...document.querySelectorAll(".queue-panel .queue-title")].map((node) => node.textContent);
        let gone = 0;
        while (!gone && performance.now() < before + 20_000) {
          if (!titles().includes(title)) gone = performance.now();
          else await frame();
        }
        await new Promise((done) => setTimeout(done, 1000));
        observer.disconnect();
        watching = false;
        return {
          openInDocumentMs: Math.round(inDocument - start),
          openShownMs: shown ? Math.round(shown - start) : -1,
          openLongestTaskMs: Math.round(openLongestTaskMs),
          openFrameGapMs,
          rowsInDocument,
          removeGoneMs: Math.round(gone - before),
          removeLongestTaskMs: Math.round(longest(before)),
          removeFrameGapMs: gap(),
        };
      });
      results.push(open);
      if (run === 0 && process.env.BENCH_SCREENSHOT) {
        await page.screenshot({ path: process.env.BENCH_SCREENSHOT });
      }
    }
    const figures = {
      songs,
      runs: results,
      median: {
        openInDocumentMs: median(results.map((r) => r.openInDocumentMs)),
        openShownMs: median(results.map((r) => r.openShownMs)),
        openLongestTaskMs: median(results.map((r) => r.openLongestTaskMs)),
        removeGoneMs: median(results.map((r) => r.removeGoneMs)),
        removeLongestTaskMs: median(results.map((r) => r.removeLongestTaskMs)),
        openFrameGapMs: median(results.map((r) => r.openFrameGapMs)),
        removeFrameGapMs: median(results.map((r) => r.removeFrameGapMs)),
      },
    };
    console.log(JSON.stringify(figures, null, 2));
    const out = join(repoRoot, "build/bench");
    await mkdir(out, { recursive: true });
    await writeFile(join(out, "queue-panel.json"), JSON.stringify(figures, null, 2));
    expect(results.length).toBe(runs);
  });
});
