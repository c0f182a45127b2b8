// What one playing song costs in the desktop host: CPU seconds per 10 s of
// each of the host's processes (from /proc/PID/stat) while a cloud song
// plays in single-song loop, the main window showing the cloud library and
// the player bar (no immersive player, no desktop lyrics), and what the page
// did meanwhile (position reports, React commits, local storage writes, DOM
// mutations, animation frames, timer callbacks). Figures, not pass/fail.
//
// Phases, one after the other in the same host, BENCH_PHASE_SECONDS each
// (default 20):
//   shown      the window as a user sees it
//   muted      the same, but the page never hears the element's position
//              reports (what the progress, the lyric channel and every
//              other reader of the position cost together)
//   unpainted  the player bar laid out but not painted (visibility: hidden)
//   hidden     the window unmapped (as minimised or hidden by the desktop)
// and, when asked for, "text" and "fill": reports muted, and once a second
// only the time text or only the slider's fill changed by hand; "graph":
// the playing element's sound sent through a Web Audio graph of its own (as
// the spectrum and the sound effects do). An element keeps its graph for
// life, so "graph" goes after the others; "paused": the song paused with the
// play button (after "graph": what a graph costs while nothing plays). A
// phase may come again under a name of its own: "paused#graph" is "paused".
// "unsaved": as shown, but the player's snapshot is not written to local
// storage (what those writes cost); "layer": as shown, the progress row and
// its parts each asked to be a layer of their own (`will-change`).
//
//   npm run build && cmake --build build/cmake --target sonwick_test_host
//   bash -c '. scripts/xvfb.sh; dbus-run-session -- npx vitest run --config e2e/bench/vitest.bench.config.ts playing-cpu'
//
// Environment: SONWICK_SERVICE_BIN, SONWICK_HOST_BIN as for the e2e run;
// BENCH_PHASE_SECONDS; BENCH_PHASES (default "shown,muted,unpainted,hidden");
// BENCH_HOST_ENV, more environment for the host ("NAME=value,NAME=value"),
// for trying WebKit's media settings; BENCH_SMAPS_DIR, a folder for a copy of
// each process's /proc/PID/smaps at the end (host/bench/memory-split.py --files);
// BENCH_STAGE, how far the page goes before the phases: "opened" (as it
// opens, nobody signed in), "library" (signed in, the cloud library shown,
// nothing played) or "playing" (the default).
import { execFile } from "node:child_process";
import { mkdir, readdir, readFile, writeFile } from "node:fs/promises";
import { promisify } from "node:util";
import { loadavg } from "node:os";
import { afterEach, describe, expect, it } from "vitest";
import { canRunHost, HEADLESS_AUDIO_ENV, launchHost, type RunningHost } from "../support/host";
import { DEMO_PASSWORD, DEMO_PHONE, startService, type RunningService } from "../support/stack";

const PHASE_SECONDS = Number(process.env.BENCH_PHASE_SECONDS ?? 20);
const PHASES = (process.env.BENCH_PHASES ?? "shown,muted,unpainted,hidden").split(",").filter(Boolean);
const STAGE = process.env.BENCH_STAGE ?? "playing";
const TICKS_PER_SECOND = 100;
const SONG_TITLE = "两分钟的音";
const SONG_SECONDS = 120;
const run = promisify(execFile);
const HOST_ENV = Object.fromEntries(
  (process.env.BENCH_HOST_ENV ?? "")
    .split(",")
    .filter((pair) => pair.includes("="))
    .map((pair) => [pair.slice(0, pair.indexOf("=")), pair.slice(pair.indexOf("=") + 1)]),
);

/** A 16-bit PCM stereo WAV of a tone. */
function wav(seconds: number, rate = 44_100, channels = 2): Buffer {
  const frames = Math.round(seconds * rate);
  const data = Buffer.alloc(frames * channels * 2);
  for (let i = 0; i < frames; i += 1) {
    const value = Math.round(Math.sin((2 * Math.PI * 330 * i) / rate) * 8_000);
    for (let c = 0; c < channels; c += 1) data.writeInt16LE(value, (i * channels + c) * 2);
  }
  const header = Buffer.alloc(44);
  header.write("RIFF", 0, "ascii");
  header.writeUInt32LE(36 + data.length, 4);
  header.write("WAVEfmt ", 8, "ascii");
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(channels, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2 * channels, 28);
  header.writeUInt16LE(2 * channels, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36, "ascii");
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

async function uploadSong(serviceUrl: string): Promise<void> {
  const call = async <T>(method: string, path: string, body?: BodyInit, token?: string, json = false): Promise<T> => {
    const headers: Record<string, string> = {};
    if (token) headers.Authorization = `Bearer ${token}`;
    if (json) headers["Content-Type"] = "application/json";
    const response = await fetch(serviceUrl + path, { method, headers, body });
    const envelope = (await response.json()) as { code: number; message?: string; data: T };
    if (envelope.code !== 200) throw new Error(`${method} ${path}: ${envelope.code} ${envelope.message ?? ""}`);
    return envelope.data;
  };
  const { accessToken } = await call<{ accessToken: string }>(
    "POST",
    "/api/auth/login",
    JSON.stringify({ phone: DEMO_PHONE, password: DEMO_PASSWORD, loginType: "password" }),
    undefined,
    true,
  );
  const singers = await call<{ id: number }[] | { list: { id: number }[] }>("GET", "/api/singers?pageNum=1&pageSize=10", undefined, accessToken);
  const singer = (Array.isArray(singers) ? singers : singers.list)[0];
  const form = new FormData();
  form.append("file", new Blob([wav(SONG_SECONDS)], { type: "audio/wav" }), `${SONG_TITLE}.wav`);
  form.append("title", SONG_TITLE);
  form.append("singerId", String(singer.id));
  await call("POST", "/api/songs/upload", form, accessToken);
}

interface Params {
  serviceUrl: string;
  phone: string;
  password: string;
  songTitle: string;
  phases: string[];
  phaseMs: number;
  stage: string;
}

/** Runs at the start of every document of the host: counts what the page does, signs in and plays. */
function benchScript(params: Params): void {
  const ipc = (window as unknown as { __SONWICK_IPC__?: { label: string } }).__SONWICK_IPC__;
  if (!ipc || ipc.label !== "main") return;
  const report = (key: string, value: unknown) => console.log(`SONWICK-TEST ${JSON.stringify({ key, value })}`);
  const counts = {
    timeupdate: 0,
    commits: 0,
    storageWrites: 0,
    storageBytes: 0,
    mutations: 0,
    frames: 0,
    timers: 0,
    audioContexts: 0,
  };
  const bench = { muted: false, unsaved: false };
  (window as unknown as { __sonwickBench: typeof bench }).__sonwickBench = bench;
  // React reports every commit to a development tools hook when one is there.
  (window as unknown as Record<string, unknown>).__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true,
    renderers: new Map(),
    inject: () => 1,
    onCommitFiberRoot: () => void (counts.commits += 1),
    onCommitFiberUnmount: () => {},
    onPostCommitFiberRoot: () => {},
    checkDCE: () => {},
    isDisabled: false,
  };
  const setItem = Storage.prototype.setItem;
  Storage.prototype.setItem = function (this: Storage, key: string, value: string) {
    if (bench.unsaved && key === "music.player.snapshot") return;
    counts.storageWrites += 1;
    counts.storageBytes += key.length + value.length;
    return setItem.call(this, key, value);
  };
  // Every audio context the page makes (each one is a render thread and a pipeline of WebKit's).
  const Context = window.AudioContext;
  if (Context) {
    window.AudioContext = class extends Context {
      constructor(options?: AudioContextOptions) {
        super(options);
        counts.audioContexts += 1;
      }
    };
  }
  const frame = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => frame((time) => ((counts.frames += 1), callback(time)));
  const later = window.setTimeout.bind(window);
  const every = window.setInterval.bind(window);
  const counted = (handler: TimerHandler) =>
    typeof handler === "function"
      ? (...args: unknown[]) => ((counts.timers += 1), (handler as (...a: unknown[]) => void)(...args))
      : handler;
  window.setTimeout = ((handler: TimerHandler, ms?: number, ...rest: unknown[]) => later(counted(handler), ms, ...rest)) as typeof setTimeout;
  window.setInterval = ((handler: TimerHandler, ms?: number, ...rest: unknown[]) => every(counted(handler), ms, ...rest)) as typeof setInterval;
  window.addEventListener(
    "timeupdate",
    (event) => {
      counts.timeupdate += 1;
      if (bench.muted) event.stopImmediatePropagation();
    },
    true,
  );
  const sleep = (ms: number) => new Promise((done) => later(done, ms));
  const until = async <T>(what: string, find: () => T | null | undefined | false, ms = 60_000): Promise<T> => {
    const end = Date.now() + ms;
    for (;;) {
      const found = find();
      if (found) return found;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await sleep(100);
    }
  };
  if (!sessionStorage.getItem("sonwick-bench")) {
    sessionStorage.setItem("sonwick-bench", "1");
    localStorage.setItem("music.baseUrl", params.serviceUrl);
    localStorage.setItem("music.player.preferences", JSON.stringify({ volume: 0.5, playMode: "single_loop", desktopLyricsOpen: false }));
  }
  const fill = (input: HTMLInputElement, value: string) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set?.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  };
  let tick = 0;
  let audio: HTMLAudioElement | null = null;
  const main = async () => {
    new MutationObserver((records) => void (counts.mutations += records.length)).observe(document, {
      subtree: true,
      childList: true,
      attributes: true,
      characterData: true,
    });
    // Short of playing, the phases start at once at the stage asked for (memory, mostly).
    const stopAt = (stage: string) => {
      if (params.stage !== stage) return false;
      report("playing", true);
      for (const phase of params.phases) report(`phase-${phase}`, Date.now());
      return true;
    };
    if (stopAt("opened")) return;
    fill(await until("phone", () => document.querySelector<HTMLInputElement>('input[placeholder="请输入手机号"]')), params.phone);
    fill(await until("password", () => document.querySelector<HTMLInputElement>('input[placeholder="请输入密码"]')), params.password);
    (await until("submit", () => document.querySelector<HTMLButtonElement>('button[type="submit"]'))).click();
    const row = await until("row", () =>
      [...document.querySelectorAll<HTMLElement>(".library-song-row")].find((r) => r.textContent?.includes(params.songTitle)),
    );
    if (stopAt("library")) return;
    row.scrollIntoView({ block: "center" });
    await sleep(100);
    const rect = row.getBoundingClientRect();
    report("click-1", { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2, count: 2 });
    const playing = await until("audio", () => document.querySelector<HTMLAudioElement>(".player-bar audio"));
    audio = playing;
    await until("playing", () => !playing.paused && playing.currentTime > 0.3);
    report("playing", true);
    // Counters once a second, each under a key of its own; the test reads the
    // ones at the phases' edges. While the window is hidden these may lag.
    every(() => {
      tick += 1;
      report(`tick-${tick}`, { at: Date.now(), visibility: document.visibilityState, playing: !playing.paused, ...counts });
    }, 1000);
    // The phases follow each other on the page's own clock; the test samples
    // the processes inside each of them (and hides the window for "hidden").
    await sleep(5000);
    for (const phase of params.phases) {
      setPhase(phase);
      report(`phase-${phase}`, Date.now());
      await sleep(params.phaseMs);
    }
    setPhase("shown");
  };
  // Diagnostic phases: position reports muted, and once a second only the
  // time text ("text") or only the slider's fill ("fill") changes by hand.
  let handChange: ReturnType<typeof setInterval> | undefined;
  let pausedByBench = false;
  const setPhase = (phase: string) => {
    const name = phase.split("#")[0];
    bench.muted = name === "muted" || name === "text" || name === "fill";
    bench.unsaved = name === "unsaved";
    clearInterval(handChange);
    if (name === "text" || name === "fill") {
      let second = 0;
      handChange = every(() => {
        second += 1;
        const time = document.querySelector<HTMLElement>(".player-bar .player-time");
        const slider = document.querySelector<HTMLElement>(".player-bar .progress-slider");
        if (name === "text" && time) time.textContent = `00:${String(second % 60).padStart(2, "0")}`;
        if (name === "fill" && slider) slider.style.setProperty("--progress", `${second % 100}%`);
      }, 1000);
    }
    // The play button pauses on entering "paused" and plays again on leaving it.
    const playButton = document.querySelector<HTMLButtonElement>('.player-bar button[aria-label="播放/暂停"]');
    if (name === "paused" && !pausedByBench && audio && !audio.paused) {
      pausedByBench = true;
      playButton?.click();
    } else if (name !== "paused" && pausedByBench) {
      pausedByBench = false;
      playButton?.click();
    }
    if (name === "graph" && audio) {
      const context = new AudioContext();
      context.createMediaElementSource(audio).connect(context.destination);
      void context.resume();
    }
    let style = document.getElementById("sonwick-bench-style");
    if (!style) {
      style = document.createElement("style");
      style.id = "sonwick-bench-style";
      document.head.append(style);
    }
    style.textContent =
      name === "unpainted"
        ? ".player-bar { visibility: hidden !important; }"
        : name === "layer"
          ? ".player-progress, .player-progress .player-time, .progress-slider { will-change: transform; }"
          : "";
  };
  const start = () => void main().catch((error: unknown) => report("error", String(error)));
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
}

interface ProcessTicks {
  pid: number;
  kind: string;
  ticks: number;
  /** Minor page faults: most come from the fresh bitmaps repaints are painted into, so they follow the repainted area. */
  faults: number;
}

/** The host and its WebKit processes with their CPU ticks (user + system, ended children included). */
async function processTicks(home: string): Promise<ProcessTicks[]> {
  const found: ProcessTicks[] = [];
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const environ = await readFile(`/proc/${entry}/environ`, "utf8").catch(() => "");
    if (!environ.includes(`XDG_DATA_HOME=${home}/data\0`)) continue;
    const [stat, command] = await Promise.all([
      readFile(`/proc/${entry}/stat`, "utf8").catch(() => ""),
      readFile(`/proc/${entry}/cmdline`, "utf8").catch(() => ""),
    ]);
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    const ticks = [11, 12, 13, 14].reduce((sum, i) => sum + Number(fields[i] ?? 0), 0);
    const kind = command.includes("WebKitWebProcess")
      ? "web"
      : command.includes("WebKitNetworkProcess")
        ? "network"
        : command.includes("sonwick")
          ? "host"
          : command.split("\0")[0].split("/").pop() || "other";
    found.push({ pid: Number(entry), kind, ticks, faults: Number(fields[7] ?? 0) });
  }
  return found;
}

/** CPU ticks of each thread of a process (user + system), summed by the thread's name. */
async function threadTicks(pid: number): Promise<Record<string, number>> {
  const result: Record<string, number> = {};
  for (const task of await readdir(`/proc/${pid}/task`).catch(() => [] as string[])) {
    const stat = await readFile(`/proc/${pid}/task/${task}/stat`, "utf8").catch(() => "");
    if (!stat) continue;
    const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    result[name] = (result[name] ?? 0) + Number(fields[11] ?? 0) + Number(fields[12] ?? 0);
  }
  return result;
}

/** The threads of the host's processes of one kind with their ticks, by name. */
async function threadsOf(processes: ProcessTicks[], kind: string): Promise<Record<string, number>> {
  const result: Record<string, number> = {};
  for (const process of processes.filter((p) => p.kind === kind)) {
    for (const [name, ticks] of Object.entries(await threadTicks(process.pid))) result[name] = (result[name] ?? 0) + ticks;
  }
  return result;
}

/** CPU seconds per 10 s of each thread name that used any, busiest first. */
function threadsPer10s(before: Record<string, number>, after: Record<string, number>, seconds: number): Record<string, number> {
  const rows = Object.entries(after)
    .map(([name, ticks]) => [name, Math.round(((ticks - (before[name] ?? 0)) / TICKS_PER_SECOND / seconds) * 10 * 1000) / 1000] as const)
    .filter(([, value]) => value > 0)
    .sort((a, b) => b[1] - a[1]);
  return Object.fromEntries(rows);
}

async function smaps(home: string): Promise<Record<string, { pssMiB: number; privateMiB: number }>> {
  const result: Record<string, { pssMiB: number; privateMiB: number }> = {};
  for (const { pid, kind } of await processTicks(home)) {
    const rollup = await readFile(`/proc/${pid}/smaps_rollup`, "utf8").catch(() => "");
    const field = (name: string) => Number(new RegExp(`^${name}:\\s+(\\d+)`, "m").exec(rollup)?.[1] ?? 0);
    const held = result[kind] ?? { pssMiB: 0, privateMiB: 0 };
    held.pssMiB += field("Pss") / 1024;
    held.privateMiB += (field("Private_Clean") + field("Private_Dirty")) / 1024;
    result[kind] = held;
  }
  for (const value of Object.values(result)) {
    value.pssMiB = Math.round(value.pssMiB * 10) / 10;
    value.privateMiB = Math.round(value.privateMiB * 10) / 10;
  }
  return result;
}

/** Copies of each process's smaps, as DIR/<kind>-<pid>.smaps (for host/bench/memory-split.py --files). */
async function saveSmaps(home: string, directory: string): Promise<void> {
  await mkdir(directory, { recursive: true });
  for (const { pid, kind } of await processTicks(home)) {
    const text = await readFile(`/proc/${pid}/smaps`, "utf8").catch(() => "");
    if (text) await writeFile(`${directory}/${kind}-${pid}.smaps`, text);
  }
}

/** CPU seconds per 10 s by kind of process between two samples. */
function per10s(before: ProcessTicks[], after: ProcessTicks[], seconds: number): Record<string, number> {
  const result: Record<string, number> = {};
  for (const process of after) {
    const start = before.find((p) => p.pid === process.pid)?.ticks ?? 0;
    result[process.kind] = (result[process.kind] ?? 0) + (process.ticks - start);
  }
  let total = 0;
  for (const [kind, ticks] of Object.entries(result)) {
    const value = Math.round((ticks / TICKS_PER_SECOND / seconds) * 10 * 1000) / 1000;
    result[kind] = value;
    total += value;
  }
  result.total = Math.round(total * 1000) / 1000;
  return result;
}

/** Minor page faults per 10 s by kind of process. */
function faultsPer10s(before: ProcessTicks[], after: ProcessTicks[], seconds: number): Record<string, number> {
  const result: Record<string, number> = {};
  for (const process of after) {
    const start = before.find((p) => p.pid === process.pid)?.faults ?? 0;
    result[process.kind] = (result[process.kind] ?? 0) + process.faults - start;
  }
  for (const kind of Object.keys(result)) result[kind] = Math.round((result[kind] / seconds) * 10);
  return result;
}

type Tick = { at: number; visibility: string } & Record<string, number | string>;

/** The last counter report the page made (its key and value). */
function lastTick(host: RunningHost): Tick | undefined {
  let last: Tick | undefined;
  for (const [key, value] of host.reports) if (key.startsWith("tick-")) last = value as Tick;
  return last;
}

function counterRates(before: Tick | undefined, after: Tick | undefined): Record<string, number | string> {
  if (!before || !after) return {};
  const seconds = (after.at - before.at) / 1000;
  const result: Record<string, number | string> = { visibility: `${before.visibility} → ${after.visibility}` };
  for (const key of ["timeupdate", "commits", "storageWrites", "storageBytes", "mutations", "frames", "timers"]) {
    result[`${key}Per10s`] = Math.round((((after[key] as number) - (before[key] as number)) / seconds) * 10 * 10) / 10;
  }
  result.audioContexts = after.audioContexts;
  return result;
}

async function mainWindow(pid: number): Promise<string> {
  const { stdout } = await run("xdotool", ["search", "--pid", String(pid)]);
  // The main window is the largest of the host's X windows.
  let best = "";
  let bestArea = -1;
  for (const id of stdout.trim().split("\n").filter(Boolean)) {
    const { stdout: geometry } = await run("xdotool", ["getwindowgeometry", "--shell", id]).catch(() => ({ stdout: "" }));
    const value = (name: string) => Number(new RegExp(`^${name}=(\\d+)`, "m").exec(geometry)?.[1] ?? 0);
    const area = value("WIDTH") * value("HEIGHT");
    if (area > bestArea) {
      bestArea = area;
      best = id;
    }
  }
  return best;
}

let service: RunningService | undefined;
let host: RunningHost | undefined;

afterEach(async () => {
  await host?.stop();
  await service?.stop();
  host = undefined;
  service = undefined;
});

describe.skipIf(!canRunHost)("CPU while one song plays", () => {
  it("measures each process per phase", async () => {
    service = await startService();
    await uploadSong(service.url);
    const params: Params = {
      serviceUrl: service.url,
      phone: DEMO_PHONE,
      password: DEMO_PASSWORD,
      songTitle: SONG_TITLE,
      phases: PHASES,
      phaseMs: (PHASE_SECONDS + 4) * 1000,
      stage: STAGE,
    };
    host = await launchHost(() => `(${benchScript.toString()})(${JSON.stringify(params)});\n`, { ...HEADLESS_AUDIO_ENV, ...HOST_ENV });
    await host.waitServingClicks("playing", 120_000);
    const window = await mainWindow(host.pid);
    const figures: Record<string, unknown> = {
      stage: STAGE,
      loadAverageAtStart: loadavg().map((n) => Math.round(n * 10) / 10),
      hostEnvironment: HOST_ENV,
    };
    for (const phase of PHASES) {
      await host.waitFor(`phase-${phase}`, 60_000);
      const hiding = phase.split("#")[0] === "hidden";
      if (hiding) await run("xdotool", ["windowunmap", "--sync", window]);
      await new Promise((done) => setTimeout(done, 1500));
      const counterStart = lastTick(host);
      const before = await processTicks(host.home);
      const webThreadsBefore = await threadsOf(before, "web");
      await new Promise((done) => setTimeout(done, PHASE_SECONDS * 1000));
      const after = await processTicks(host.home);
      const webThreadsAfter = await threadsOf(after, "web");
      const counterEnd = lastTick(host);
      if (hiding) {
        await run("xdotool", ["windowmap", "--sync", window]);
        await new Promise((done) => setTimeout(done, 1500));
      }
      figures[phase] = {
        cpuSecondsPer10s: per10s(before, after, PHASE_SECONDS),
        pageFaultsPer10s: faultsPer10s(before, after, PHASE_SECONDS),
        webThreadsCpuSecondsPer10s: threadsPer10s(webThreadsBefore, webThreadsAfter, PHASE_SECONDS),
        page: counterRates(counterStart, counterEnd),
      };
      console.log(phase, JSON.stringify(figures[phase]));
    }
    figures.memory = await smaps(host.home);
    if (process.env.BENCH_SMAPS_DIR) await saveSmaps(host.home, process.env.BENCH_SMAPS_DIR);
    figures.loadAverageAtEnd = loadavg().map((n) => Math.round(n * 10) / 10);
    console.log(JSON.stringify(figures, null, 2));
    await mkdir(new URL("../../build/bench/", import.meta.url), { recursive: true });
    await writeFile(new URL("../../build/bench/playing-cpu.json", import.meta.url), JSON.stringify(figures, null, 2)).catch(() => {});
    expect(Object.keys(figures).length).toBeGreaterThan(1);
  }, 900_000);
});

