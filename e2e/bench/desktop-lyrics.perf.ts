// What the desktop lyrics window costs (figures, not pass/fail timings): the
// memory (PSS) of the host with all its WebKit processes and their CPU time
// over 60 s, while a song with lyrics plays in a loop, once with the lyrics
// window closed and once with it open. A compositing manager (xcompmgr) runs
// in both cases; its own CPU time is not counted.
//
//   npm run build && cmake --build build/cmake --target sonwick
//   bash -c '. scripts/xvfb.sh; npx vitest run --config e2e/bench/vitest.bench.config.ts desktop-lyrics'
//
// Environment: SONWICK_SERVICE_BIN, SONWICK_HOST_BIN as for the e2e run;
// BENCH_CPU_SECONDS (default 60).
import { spawn, type ChildProcess } from "node:child_process";
import { readdir, readFile } from "node:fs/promises";
import { afterEach, describe, expect, it } from "vitest";
import { canRunHost, HEADLESS_AUDIO_ENV, launchHost, type RunningHost } from "../support/host";
import { startService, type RunningService } from "../support/stack";
import { demoAccount, type Account } from "../support/desktop";
import { inEveryWindow, type PageKit } from "../support/page";

const CPU_SECONDS = Number(process.env.BENCH_CPU_SECONDS ?? 60);
const SETTLE_MS = 10_000;
const TICKS_PER_SECOND = 100;

interface Params extends Account {
  lyricsOpen: boolean;
  songTitle: string;
}

/** Runs inside every document of the host: signs in and loops a song with lyrics. */
function benchScript(page: PageKit, params: Params, label: string) {
  const { report, sleep, until } = page;
  if (label === "desktop-lyrics") {
    void until("lyric line", () => {
      const text = document.querySelector(".desktop-lyrics-line")?.textContent;
      return !!text && text !== "暂无播放内容";
    }).then(() =>
      report("lyricsShown", document.querySelector(".desktop-lyrics-line")?.textContent),
    );
    return;
  }
  if (label !== "main") return;
  if (!sessionStorage.getItem("sonwick-bench")) {
    sessionStorage.setItem("sonwick-bench", "1");
    localStorage.setItem("music.baseUrl", params.serviceUrl);
    localStorage.setItem(
      "music.player.preferences",
      JSON.stringify({ volume: 0.5, playMode: "single_loop", desktopLyricsOpen: false }),
    );
  }
  const run = async () => {
    await page.signIn(params);
    const row = await until("row", () =>
      [...document.querySelectorAll<HTMLElement>(".library-song-row")].find((r) => r.textContent?.includes(params.songTitle)),
    );
    row.scrollIntoView({ block: "center" });
    await sleep(100);
    const rect = row.getBoundingClientRect();
    report("click-1", { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2, count: 2 });
    const audio = await until("audio", () => document.querySelector<HTMLAudioElement>(".player-bar audio"));
    await until("playing", () => !audio.paused && audio.currentTime > 0.3);
    // Opened once playing: the host's click helper clicks into the first window it finds.
    if (params.lyricsOpen) (await until("lyrics button", () => document.querySelector<HTMLButtonElement>('.player-bar button[aria-label="桌面歌词"]'))).click();
    report("playing", true);
  };
  return run();
}

/** The host and its WebKit processes: every process whose environment names the host's home folder. */
async function hostProcesses(home: string): Promise<number[]> {
  const pids: number[] = [];
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const environ = await readFile(`/proc/${entry}/environ`, "utf8").catch(() => "");
    if (environ.includes(`XDG_DATA_HOME=${home}/data\0`)) pids.push(Number(entry));
  }
  return pids;
}

async function pssKb(pids: number[]): Promise<number> {
  let total = 0;
  for (const pid of pids) {
    const rollup = await readFile(`/proc/${pid}/smaps_rollup`, "utf8").catch(() => "");
    total += Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
  }
  return total;
}

/** User and system CPU ticks of the processes, children that ended included. */
async function cpuTicks(pids: number[]): Promise<number> {
  let total = 0;
  for (const pid of pids) {
    const stat = await readFile(`/proc/${pid}/stat`, "utf8").catch(() => "");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    // utime, stime, cutime, cstime are fields 14 to 17 (1-based) of the whole line.
    total += [11, 12, 13, 14].reduce((sum, i) => sum + Number(fields[i] ?? 0), 0);
  }
  return total;
}

interface Figures {
  lyricsOpen: boolean;
  processes: number;
  pssMiB: number;
  cpuPercentOfOneCore: number;
}

let service: RunningService | undefined;
let host: RunningHost | undefined;
let compositor: ChildProcess | undefined;

afterEach(async () => {
  await host?.stop();
  await service?.stop();
  if (compositor && compositor.exitCode === null) compositor.kill("SIGTERM");
  host = undefined;
  service = undefined;
  compositor = undefined;
});

async function measure(lyricsOpen: boolean): Promise<Figures> {
  compositor = spawn("xcompmgr", [], { stdio: "ignore" });
  await new Promise((done) => setTimeout(done, 400));
  service = await startService();
  const params: Params = { ...demoAccount(service), lyricsOpen, songTitle: "清晨的风" };
  host = await launchHost(() => inEveryWindow(benchScript, params), HEADLESS_AUDIO_ENV);
  await host.waitServingClicks("playing", 90_000);
  if (lyricsOpen) await host.waitFor("lyricsShown", 30_000);
  await new Promise((done) => setTimeout(done, SETTLE_MS));
  const pids = await hostProcesses(host.home);
  const pss = await pssKb(pids);
  const before = await cpuTicks(pids);
  await new Promise((done) => setTimeout(done, CPU_SECONDS * 1000));
  const after = await cpuTicks(await hostProcesses(host.home));
  return {
    lyricsOpen,
    processes: pids.length,
    pssMiB: Math.round((pss / 1024) * 10) / 10,
    cpuPercentOfOneCore: Math.round(((after - before) / TICKS_PER_SECOND / CPU_SECONDS) * 1000) / 10,
  };
}

describe.skipIf(!canRunHost)("desktop lyrics window cost", () => {
  it("measures memory and CPU with the lyrics window closed and open", async () => {
    const closed = await measure(false);
    await host?.stop();
    await service?.stop();
    compositor?.kill("SIGTERM");
    host = undefined;
    service = undefined;
    const open = await measure(true);
    console.log(JSON.stringify({ closed, open }, null, 2));
    expect(open.processes).toBeGreaterThan(0);
  }, 600_000);
});
