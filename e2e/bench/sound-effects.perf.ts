// CPU of the desktop host while a local song plays, with the equaliser and
// loudness levelling off and on (figures, not pass/fail timings). Each run
// starts a fresh host with the settings stored, plays a 44.1 kHz WAV from
// the player bar (a real click: WebKit plays audibly only after a user
// gesture) and, once the position moves, counts the CPU time of the host and
// all its helper processes (web and network process) over a fixed window.
//
//   npm run build && cmake --build build/cmake --target sonwick_test_host
//   bash -c '. scripts/xvfb.sh; BENCH_SOUND_EFFECTS=1 npx vitest run --config e2e/bench/vitest.bench.config.ts sound-effects'
//
// BENCH_SOUND_RUNS (default 3) runs per setting, BENCH_SOUND_WINDOW_S (default
// 20) seconds per window. Figures go to build/bench/sound-effects.json.
import { mkdir, writeFile } from "node:fs/promises";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, describe, expect, it } from "vitest";
import { canRunHost, HEADLESS_AUDIO_ENV, launchHost, sineWav, type RunningHost } from "../support/host";
import { cpuTicks, processTree, TICKS } from "./process-cpu";

const repoRoot = resolve(fileURLToPath(new URL("../..", import.meta.url)));
const RUNS = Number(process.env.BENCH_SOUND_RUNS ?? 3);
const WINDOW_S = Number(process.env.BENCH_SOUND_WINDOW_S ?? 20);
const SONG_SECONDS = WINDOW_S + 40;

interface Params {
  effects: boolean;
  localPath: string;
  seconds: number;
  windowMs: number;
}

/** Runs inside the main window's document, from its start. */
function soundScript(params: Params): void {
  const ipc = (window as unknown as { __SONWICK_IPC__?: { label: string } }).__SONWICK_IPC__;
  if (!ipc || ipc.label !== "main") return;
  const report = (key: string, value: unknown) => console.log(`SONWICK-TEST ${JSON.stringify({ key, value })}`);
  if (params.effects) {
    const rock = [5, 4, 2, -1, -2, -1, 2, 3, 4, 4];
    localStorage.setItem("music.audio.equalizer", JSON.stringify({ enabled: true, preset: "rock", preamp: -5, gains: rock }));
    localStorage.setItem("music.audio.loudness", "track");
  } else {
    localStorage.removeItem("music.audio.equalizer");
    localStorage.removeItem("music.audio.loudness");
  }
  const song = { id: `local:${params.localPath}`, sourceType: "local", title: "测试音频", duration: params.seconds, fileFormat: "wav", localPath: params.localPath };
  localStorage.setItem(
    "music.player.snapshot",
    JSON.stringify({ currentSong: song, queue: [song], currentIndex: 0, currentTime: 0, duration: params.seconds, spaceId: 0, savedAt: Date.now() }),
  );
  const scope = window as unknown as { __filters: number; __gains: number };
  scope.__filters = 0;
  scope.__gains = 0;
  const createFilter = AudioContext.prototype.createBiquadFilter;
  AudioContext.prototype.createBiquadFilter = function (this: AudioContext) {
    scope.__filters += 1;
    return createFilter.call(this);
  };
  const createGain = AudioContext.prototype.createGain;
  AudioContext.prototype.createGain = function (this: AudioContext) {
    scope.__gains += 1;
    return createGain.call(this);
  };

  const until = async <T>(what: string, find: () => T | null | undefined | false, ms = 30_000): Promise<T> => {
    const end = Date.now() + ms;
    for (;;) {
      const found = find();
      if (found) return found;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await new Promise((done) => setTimeout(done, 50));
    }
  };
  const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));
  const run = async () => {
    const bar = await until("player bar", () => document.querySelector(".player-bar"));
    const audio = await until("media element", () => document.querySelector<HTMLAudioElement>(".player-bar audio"));
    await until("local song", () => bar.querySelector(".player-title")?.textContent === "测试音频");
    const button = await until("play button", () => bar.querySelector<HTMLButtonElement>('button[aria-label="播放/暂停"]'));
    await sleep(300);
    const rect = button.getBoundingClientRect();
    report("click-1", { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2, count: 1 });
    await until("playback", () => !audio.paused && audio.currentTime > 0.3);
    const start = audio.currentTime;
    report("playing", { filters: scope.__filters, gains: scope.__gains });
    await sleep(params.windowMs + 1500);
    report("done", { advanced: audio.currentTime - start, paused: audio.paused, filters: scope.__filters, gains: scope.__gains });
  };
  const begin = () => void run().catch((error: unknown) => report("error", String(error)));
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", begin);
  else begin();
}

let host: RunningHost | undefined;
afterEach(async () => {
  await host?.stop();
  host = undefined;
});

/** Percent of one core the host and its helpers used while the song played. */
async function measure(effects: boolean): Promise<{ cpu: number; done: { advanced: number; paused: boolean; filters: number; gains: number } }> {
  host = await launchHost(async (home) => {
    const localPath = join(home, "effects.wav");
    await writeFile(localPath, sineWav(SONG_SECONDS, 44_100));
    const params: Params = { effects, localPath, seconds: SONG_SECONDS, windowMs: WINDOW_S * 1000 };
    return `(${soundScript.toString()})(${JSON.stringify(params)});\n`;
  }, HEADLESS_AUDIO_ENV);
  await host.waitServingClicks("playing", 60_000);
  const pids = await processTree(host.pid);
  const before = await cpuTicks(pids);
  const started = performance.now();
  await new Promise((done) => setTimeout(done, WINDOW_S * 1000));
  const after = await cpuTicks(pids);
  const seconds = (performance.now() - started) / 1000;
  let used = 0;
  for (const [pid, ticks] of after) used += ticks - (before.get(pid) ?? ticks);
  const done = (await host.waitFor("done", 30_000)) as { advanced: number; paused: boolean; filters: number; gains: number };
  await host.stop();
  host = undefined;
  return { cpu: (used / TICKS / seconds) * 100, done };
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

describe.skipIf(!canRunHost || !process.env.BENCH_SOUND_EFFECTS)("sound effects in the desktop host", () => {
  it("CPU while playing, equaliser and levelling off vs on", async () => {
    const figures: Record<"off" | "on", number[]> = { off: [], on: [] };
    for (let run = 0; run < RUNS; run += 1) {
      for (const setting of ["off", "on"] as const) {
        const { cpu, done } = await measure(setting === "on");
        expect(done.paused).toBe(false);
        expect(done.advanced).toBeGreaterThan(WINDOW_S * 0.9);
        // Ten band filters in the graph of each of the player's two elements.
        expect(done.filters).toBe(setting === "on" ? 20 : 0);
        figures[setting].push(Math.round(cpu * 10) / 10);
        console.log(`run ${run + 1} ${setting}: ${cpu.toFixed(1)} % of one core, advanced ${done.advanced.toFixed(1)} s`);
      }
    }
    const summary = { windowSeconds: WINDOW_S, runs: RUNS, off: figures.off, on: figures.on, medianOff: median(figures.off), medianOn: median(figures.on) };
    console.log(JSON.stringify(summary));
    await mkdir(join(repoRoot, "build/bench"), { recursive: true });
    await writeFile(join(repoRoot, "build/bench/sound-effects.json"), `${JSON.stringify(summary, null, 2)}\n`);
  }, 900_000);
});
