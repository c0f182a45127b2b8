// What storing a play queue of 10,000 local songs costs the window (figures,
// not pass/fail), in the desktop host:
//  - "播放全部" on the local page with 10,000 songs, five times: the time
//    until the snapshot names the stored queue, the longest task of the
//    window's thread in the 1.5 s after the click (a 5 ms timer's longest
//    gap; it holds the page's own render and the start of playback too), and the player's
//    own steps (User Timing entries "player-queue-encode", one chunk of
//    1,000 songs each, and "player-queue-put", the synchronous part of the
//    IndexedDB write). The first click stores a new queue; the others play
//    the same queue again, so only the small snapshot is rewritten;
//  - for comparison, in the same page: a queue of 10,000 full local song
//    records encoded as one JSON text and handed to local storage, what a
//    write of such a queue inline costs (and whether local storage takes it);
//  - after a crash (SIGKILL) and a start on the same data: when the song is
//    in the player bar, when the whole queue is in place, and the longest
//    parse of a stored chunk.
//
//   npm run build   # and build the host (see README)
//   bash -c '. scripts/xvfb.sh; npx vitest run --config e2e/bench/vitest.bench.config.ts player-queue'
//
// BENCH_QUEUE_SONGS sets the number of songs (default 10000; up to 500 the
// queue is written inline and the start after the kill reports nothing of a
// stored queue).
//
// Figures are printed and written to build/bench/player-queue.json.
import { mkdir, writeFile } from "node:fs/promises";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, describe, expect, it } from "vitest";
import { canRunHost, HEADLESS_AUDIO_ENV, launchHost, sineWav, type RunningHost } from "../support/host";
import { inMainWindow, type PageKit } from "../support/page";

const repoRoot = resolve(fileURLToPath(new URL("../..", import.meta.url)));
let host: RunningHost | undefined;

afterEach(async () => {
  await host?.stop();
  host = undefined;
});

interface Params {
  phase: "write" | "restart";
  path: string;
  songs: number;
  writes: number;
}

function benchScript(page: PageKit, params: Params) {
  const { report, until } = page;
  const current = Math.floor(params.songs / 2);
  const song = (n: number) => {
    const path = n === current ? params.path : `/不存在/合集 一/专辑 ${Math.floor(n / 12)}/${String(n).padStart(5, "0")} 队列歌曲.flac`;
    return {
      id: path,
      sourceType: "local",
      title: n === current ? "队列基准" : `队列歌曲 ${n}`,
      singerName: `歌手 ${n % 300}`,
      albumName: `专辑 ${Math.floor(n / 12)}`,
      duration: 180 + (n % 120),
      fileFormat: n === current ? "wav" : "flac",
      fileSize: 20_000_000 + n,
      modifiedAt: 1_700_000_000_000 + n,
      localPath: path,
      localMetadataKey: `${path}|${20_000_000 + n}|${1_700_000_000_000 + n}`,
    };
  };
  // Frame gaps from now on (painted frames only); `mark` starts a new window and returns the worst gap of the last one.
  let last = 0;
  let worst = 0;
  const watch = (now: number) => {
    if (last > 0) worst = Math.max(worst, now - last);
    last = now;
    requestAnimationFrame(watch);
  };
  requestAnimationFrame(watch);
  const mark = () => {
    const seen = worst;
    worst = 0;
    return Math.round(seen);
  };
  // The longest the window's thread was held: the longest gap between ticks of a 5 ms timer, less the 5 ms.
  let lastTick = performance.now();
  let worstTick = 0;
  setInterval(() => {
    const now = performance.now();
    worstTick = Math.max(worstTick, now - lastTick - 5);
    lastTick = now;
  }, 5);
  const stall = () => {
    const seen = worstTick;
    worstTick = 0;
    lastTick = performance.now();
    return Math.max(0, Math.round(seen));
  };
  const snapshot = () =>
    JSON.parse(localStorage.getItem("music.player.snapshot") ?? "null") as { savedAt?: number; queue?: unknown[]; storedQueue?: { key: string; count: number } } | null;
  // The player's own steps on the window's thread since a moment: how many, and the longest.
  const steps = (name: string, since: number) => {
    const found = performance.getEntriesByName(name, "measure").filter((entry) => entry.startTime >= since);
    return { count: found.length, longestMs: +Math.max(0, ...found.map((entry) => entry.duration)).toFixed(1) };
  };

  if (params.phase === "write" && !sessionStorage.getItem("sonwick-bench-queue")) {
    sessionStorage.setItem("sonwick-bench-queue", "1");
    // A library record of the earlier kind, songs inline (the app moves them
    // to IndexedDB); its songs are small to fit local storage, the queue's
    // own records are the bench's full ones below.
    const songs = Array.from({ length: params.songs }, (_, n) => {
      const path = n === current ? params.path : `/不存在/合集/${String(n).padStart(5, "0")}.flac`;
      return { id: path, sourceType: "local", title: n === current ? "队列基准" : `歌 ${n}`, duration: 200, fileFormat: "flac", localPath: path };
    });
    localStorage.setItem("music.localMusic", JSON.stringify({ songs, currentDirectory: "" }));
    localStorage.setItem("music.currentPage", "local-downloads");
  }

  const run = async () => {
    if (params.phase === "restart") {
      await until("the song in the player bar", () => {
        const title = document.querySelector("footer.player-bar .player-title")?.textContent;
        return title && title !== "未选择歌曲";
      });
      const songShownMs = Math.round(performance.now());
      if (params.songs <= 500) {
        report("restarted", { songShownMs });
        return;
      }
      const restored = await until("the whole queue", () => performance.getEntriesByName("player-queue-restored")[0], 120_000);
      report("restarted", { songShownMs, queueInPlaceMs: Math.round(restored.startTime), parse: steps("player-queue-parse", 0) });
      return;
    }
    await until("the library", () => document.body?.textContent?.includes(`本地共有 ${params.songs} 首音乐`), 120_000);
    // The bench's own queue of full records: what a listener's 10,000 songs weigh.
    const queue = Array.from({ length: params.songs }, (_, n) => song(n));
    stall();
    const encodeStart = performance.now();
    const text = JSON.stringify(queue);
    const encodeMs = performance.now() - encodeStart;
    let stored = true;
    const storeStart = performance.now();
    try {
      localStorage.setItem("music.bench.inline-queue", text);
    } catch {
      stored = false;
    }
    const storeMs = performance.now() - storeStart;
    localStorage.removeItem("music.bench.inline-queue");
    const inline = { chars: text.length, encodeMs: Math.round(encodeMs), setItemMs: Math.round(storeMs), setItemAccepted: stored };
    const writes: Record<string, unknown>[] = [];
    let idle = 0;
    for (let n = 1; n <= params.writes; n += 1) {
      const playAll = await page.button("播放全部");
      await page.sleep(1000);
      idle = Math.max(idle, stall());
      const since = Date.now();
      const start = performance.now();
      playAll.click();
      // The click itself renders the page's change; what follows is the write.
      const clickMs = Math.round(performance.now() - start);
      mark();
      stall();
      await until("the queue stored", () => {
        const saved = snapshot();
        return (saved?.storedQueue?.count ?? saved?.queue?.length) === params.songs && (saved?.savedAt ?? 0) >= since;
      });
      const ms = Math.round(performance.now() - start);
      // The same window after every click, long enough for what the click set going.
      await page.sleep(Math.max(0, 1500 - (performance.now() - start)));
      writes.push({
        clickMs,
        ms,
        longestTaskAfterMs: stall(),
        worstFrameMs: mark(),
        encode: steps("player-queue-encode", start),
        put: steps("player-queue-put", start),
      });
    }
    report("written", { inline, writes, idleLongestTaskMs: idle, snapshotChars: localStorage.getItem("music.player.snapshot")?.length ?? 0 });
  };
  return run();
}

describe.runIf(canRunHost)("a play queue of 10,000 local songs in the desktop host", () => {
  it("figures of its writes and of a start after a kill", async () => {
    let path = "";
    const params = { songs: Number(process.env.BENCH_QUEUE_SONGS ?? 10_000), writes: 5 };
    const script = (phase: Params["phase"]) => async (home: string) => {
      if (!path) {
        path = join(home, "队列 基准.wav");
        await writeFile(path, sineWav(30));
      }
      return inMainWindow(benchScript, { ...params, phase, path, });
    };
    host = await launchHost(script("write"), HEADLESS_AUDIO_ENV);
    const written = await host.waitFor("written", 300_000);
    await host.waitUntilStored({
      "music.player.snapshot": (value) => {
        const saved = JSON.parse(value ?? "null") as { queue?: unknown[]; storedQueue?: { count: number } } | null;
        return (saved?.storedQueue?.count ?? saved?.queue?.length) === params.songs;
      },
    });
    const home = host.home;
    await host.kill();
    host = await launchHost(script("restart"), HEADLESS_AUDIO_ENV, { home });
    const restarted = await host.waitFor("restarted", 300_000);
    const figures = { written, restarted };
    console.log(JSON.stringify(figures, null, 2));
    await mkdir(join(repoRoot, "build/bench"), { recursive: true });
    await writeFile(join(repoRoot, "build/bench/player-queue.json"), `${JSON.stringify(figures, null, 2)}\n`);
    expect(restarted).toBeTruthy();
  });
});
