// What the queue panel costs the window on a large queue (figures, not
// pass/fail), in the browser preview in headless Chromium and, behind
// BENCH_DESKTOP_HOST=1, in the desktop host:
//  - "播放队列" clicked with a restored queue of 10,000 local songs: the
//    longest task of the window's thread from the click until 1 s after the
//    current row is shown (Long Tasks API, Chromium only; it reports tasks
//    of 50 ms or more), the longest gap between ticks of a 5 ms timer and
//    between painted frames over the same time, the click to the current
//    row in the document and to it on screen, and how many rows the panel
//    put in the document;
//  - "移出队列" on a row while the panel is open: the same holds, and the
//    click to the row gone.
// Each run loads the page afresh on the same stored queue.
//
//   npm run build
//   npx vitest run --config e2e/bench/vitest.bench.config.ts queue-panel
//   # the desktop host (after building it with that UI):
//   bash -c '. scripts/xvfb.sh; BENCH_DESKTOP_HOST=1 npx vitest run --config e2e/bench/vitest.bench.config.ts queue-panel'
//
// BENCH_QUEUE_SONGS sets the number of songs (default 10000), BENCH_RUNS the
// runs (default 5), BENCH_SCREENSHOT a PNG file for a picture of the panel
// at the end of the first run (Chromium). Figures are printed and written to
// build/bench/queue-panel.json (queue-panel-desktop.json for the host).
import { mkdir, writeFile } from "node:fs/promises";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, afterEach, describe, expect, it } from "vitest";
import { canRunHost, HEADLESS_AUDIO_ENV, launchHost, type RunningHost } from "../support/host";
import { pageKit } from "../support/page";
import { startStack, type Stack } from "../support/stack";

const repoRoot = resolve(fileURLToPath(new URL("../..", import.meta.url)));
const songs = Number(process.env.BENCH_QUEUE_SONGS ?? 10_000);
const runs = Number(process.env.BENCH_RUNS ?? 5);
const desktop = process.env.BENCH_DESKTOP_HOST === "1";
let stack: Stack | undefined;
let host: RunningHost | undefined;

afterAll(async () => {
  await stack?.close();
});
afterEach(async () => {
  await host?.stop();
  host = undefined;
});

interface Run {
  openInDocumentMs: number;
  /** -1: the current row was never scrolled into view. */
  openShownMs: number;
  /** 0: no task of 50 ms or more; null where the engine has no Long Tasks API. */
  openLongestTaskMs: number | null;
  /** The longest the thread was held: the longest gap between ticks of a 5 ms timer, less the 5 ms. */
  openLongestHoldMs: number;
  /** The longest gap between painted frames over the same time. */
  openFrameGapMs: number;
  rowsInDocument: number;
  removeGoneMs: number;
  removeLongestTaskMs: number | null;
  removeLongestHoldMs: number;
  removeFrameGapMs: number;
}

/** Runs in the page before its scripts: the stored queue every load starts from. */
function seedQueue(count: number) {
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
}

/** Runs in the page once it shows the restored song: opens the panel, then removes a row. */
async function measurePanel(count: number): Promise<Run> {
  const frame = () => new Promise<number>((done) => requestAnimationFrame(done));
  const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));
  const waitUntil = async (what: string, found: () => boolean) => {
    const deadline = performance.now() + 60_000;
    while (!found()) {
      if (performance.now() > deadline) throw new Error(`no ${what}`);
      await pause(20);
    }
  };
  await waitUntil("restored song", () => document.querySelector(".player-bar")?.textContent?.includes(`队列歌曲 ${Math.floor(count / 2)}`) ?? false);
  const button = [...document.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.getAttribute("aria-label") === "播放队列");
  if (!button) throw new Error("no queue button");

  const tasks: PerformanceEntry[] = [];
  let longTasks = false;
  const observer = new PerformanceObserver((list) => tasks.push(...list.getEntries()));
  try {
    longTasks = PerformanceObserver.supportedEntryTypes?.includes("longtask") ?? false;
    if (longTasks) observer.observe({ type: "longtask" });
  } catch {
    longTasks = false;
  }
  const longest = (from: number) =>
    longTasks ? Math.round(Math.max(0, ...tasks.filter((t) => t.startTime + t.duration >= from).map((t) => t.duration))) : null;
  let lastTick = performance.now();
  let worstTick = 0;
  const ticker = setInterval(() => {
    const now = performance.now();
    worstTick = Math.max(worstTick, now - lastTick - 5);
    lastTick = now;
  }, 5);
  let lastFrame = 0;
  let worstGap = 0;
  let watching = true;
  const watch = (now: number) => {
    if (lastFrame > 0) worstGap = Math.max(worstGap, now - lastFrame);
    lastFrame = now;
    if (watching) requestAnimationFrame(watch);
  };
  // The holds and frame gaps since the last call.
  const held = () => {
    const seen = { hold: Math.max(0, Math.round(worstTick)), gap: Math.round(worstGap) };
    worstTick = 0;
    worstGap = 0;
    lastTick = performance.now();
    return seen;
  };
  await frame();
  requestAnimationFrame(watch);
  await pause(500);
  held();

  const inView = () => {
    const row = document.querySelector<HTMLElement>(".queue-panel .queue-row.is-active");
    const list = row?.closest(".queue-panel")?.getBoundingClientRect();
    const box = row?.getBoundingClientRect();
    return !!(box && list && box.top >= list.top && box.bottom <= list.bottom);
  };
  const start = performance.now();
  button.click();
  // The current row in the document, and (when the panel scrolls to it) on screen.
  let inDocument = 0;
  let shown = 0;
  while (!shown && performance.now() < start + 20_000) {
    if (!inDocument && document.querySelector(".queue-panel .queue-row.is-active")) inDocument = performance.now();
    if (inView()) shown = performance.now();
    else await frame();
  }
  if (!inDocument) throw new Error("the current row never appeared");
  await pause(1000);
  const open = held();
  const openLongestTaskMs = longest(start);
  const rowsInDocument = document.querySelectorAll(".queue-panel .queue-row").length;

  const rows = [...document.querySelectorAll<HTMLElement>(".queue-panel .queue-row:not(.is-active)")];
  const target = rows[Math.floor(rows.length / 2)];
  const title = target.querySelector(".queue-title")?.textContent ?? "";
  const remove = target.querySelector<HTMLButtonElement>("button[aria-label='移出队列']");
  const titles = () => [...document.querySelectorAll(".queue-panel .queue-title")].map((node) => node.textContent);
  const before = performance.now();
  remove?.click();
  let gone = 0;
  while (!gone && performance.now() < before + 20_000) {
    if (!titles().includes(title)) gone = performance.now();
    else await frame();
  }
  await pause(1000);
  const removed = held();
  observer.disconnect();
  clearInterval(ticker);
  watching = false;
  return {
    openInDocumentMs: Math.round(inDocument - start),
    openShownMs: shown ? Math.round(shown - start) : -1,
    openLongestTaskMs,
    openLongestHoldMs: open.hold,
    openFrameGapMs: open.gap,
    rowsInDocument,
    removeGoneMs: Math.round(gone - before),
    removeLongestTaskMs: longest(before),
    removeLongestHoldMs: removed.hold,
    removeFrameGapMs: removed.gap,
  };
}

function median(values: (number | null)[]): number | null {
  const known = values.filter((value): value is number => value !== null).sort((a, b) => a - b);
  return known.length > 0 ? known[Math.floor(known.length / 2)] : null;
}

async function report(results: Run[], file: string) {
  const keys = Object.keys(results[0]) as (keyof Run)[];
  const figures = { songs, runs: results, median: Object.fromEntries(keys.map((key) => [key, median(results.map((r) => r[key]))])) };
  console.log(JSON.stringify(figures, null, 2));
  const out = join(repoRoot, "build/bench");
  await mkdir(out, { recursive: true });
  await writeFile(join(out, file), `${JSON.stringify(figures, null, 2)}\n`);
}

/** The host's script: the seeded queue from the document's start, the figures once measured. */
function hostScript(): string {
  return `(() => {
  const ipc = window.__SONWICK_IPC__;
  if (!ipc || ipc.label !== "main") return;
  const page = (${pageKit.toString()})();
  (${seedQueue.toString()})(${songs});
  (${measurePanel.toString()})(${songs}).then((figures) => page.report("measured", figures), (error) => page.report("error", String(error)));
})();
`;
}

describe.skipIf(desktop)("queue panel on a large queue, browser preview", () => {
  it("measures opening the panel and removing an entry", async () => {
    stack = await startStack({ seedDemo: false });
    const { page } = stack;
    // Every load starts from the same stored queue, whatever the last run left.
    await page.addInitScript(seedQueue, songs);
    const results: Run[] = [];
    for (let run = 0; run < runs; run += 1) {
      await page.goto(stack.appUrl);
      results.push(await page.evaluate(measurePanel, songs));
      if (run === 0 && process.env.BENCH_SCREENSHOT) await page.screenshot({ path: process.env.BENCH_SCREENSHOT });
    }
    await report(results, "queue-panel.json");
    expect(results.length).toBe(runs);
  });
});

describe.runIf(desktop && canRunHost)("queue panel on a large queue, desktop host", () => {
  it("measures opening the panel and removing an entry", async () => {
    const results: Run[] = [];
    for (let run = 0; run < runs; run += 1) {
      host = await launchHost(hostScript, HEADLESS_AUDIO_ENV);
      results.push((await host.waitFor("measured", 120_000)) as Run);
      await host.stop();
      host = undefined;
    }
    await report(results, "queue-panel-desktop.json");
    expect(results.length).toBe(runs);
  });
});
