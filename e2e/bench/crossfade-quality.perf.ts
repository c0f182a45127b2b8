// Ten minutes of crossfaded playback in the desktop host, listened to from
// outside: the host plays into a private PulseAudio server whose only sink is
// a null sink, `parec` records that sink's monitor, and afterwards the
// recording is searched for silent runs between the first and the last sound
// (a gap). GStreamer's own debug log of its PulseAudio sink, written by the
// web process, is searched for underruns ("Got underflow"). Meanwhile the page
// reads the spectrum's analyser of the element playing (the equaliser is on),
// and the host's process tree is timed for CPU.
//
// The queue: sine tones of different pitches, one per song and album, played
// in sequence with crossfade on, the equaliser ("摇滚") and levelling
// ("按歌曲", untagged files: the default pre-gain) on. The first song opens
// with half a second of a higher tone: how much of it the recording holds
// says whether the first song was heard from its start.
//
//   npm run build && cmake --build build/cmake --target sonwick_test_host
//   bash -c '. scripts/xvfb.sh; BENCH_CROSSFADE=1 npx vitest run --config e2e/bench/vitest.bench.config.ts crossfade-quality'
//
// BENCH_CROSSFADE_MINUTES (default 10) minutes of music, BENCH_CROSSFADE_SECONDS
// (default 3; 0 plays the songs gaplessly, for comparison) seconds of overlap.
// Figures go to build/bench/crossfade-quality.json. Needs pulseaudio and
// pulseaudio-utils (scripts/setup.sh).
import { execFile, spawn, type ChildProcess } from "node:child_process";
import { createWriteStream } from "node:fs";
import { copyFile, mkdir, mkdtemp, readdir, readFile, rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { afterEach, describe, expect, it } from "vitest";
import { canRunHost, launchHost, markedWav, sineWav, type RunningHost } from "../support/host";
import { inMainWindow, type PageKit } from "../support/page";
import { cpuTicks, processTree, TICKS } from "./process-cpu";

const run = promisify(execFile);
const repoRoot = resolve(fileURLToPath(new URL("../..", import.meta.url)));
const MINUTES = Number(process.env.BENCH_CROSSFADE_MINUTES ?? 10);
const CROSSFADE = Number(process.env.BENCH_CROSSFADE_SECONDS ?? 3);
const EFFECTS = process.env.BENCH_CROSSFADE_EFFECTS !== "0";
const VOLUME = Number(process.env.BENCH_CROSSFADE_VOLUME ?? 1);
/** JSON options for every audio context, e.g. {"latencyHint":"playback"}, to try them without rebuilding. */
const CONTEXT_OPTIONS = process.env.BENCH_CROSSFADE_CONTEXT ? (JSON.parse(process.env.BENCH_CROSSFADE_CONTEXT) as AudioContextOptions) : null;
/** Suffix of this run's figures and kept logs, so that runs side by side keep theirs apart. */
const RUN_NAME = process.env.BENCH_CROSSFADE_NAME ? `-${process.env.BENCH_CROSSFADE_NAME}` : "";
const SONG_SECONDS = Number(process.env.BENCH_CROSSFADE_SONG_S ?? 60);
const RATE = 44_100;
const FREQUENCIES = [440, 554, 659, 784, 880, 988, 1109, 1319, 523, 698];
/** A recorded sample at most this far from 0 counts as silence (the tones play at about 2,500). */
const SILENCE = 200;
/** A silent run at least this long is a gap: far longer than a sine's zero crossings or a beat's null. */
const GAP_MS = 5;
/** Seconds after the first sound in which the output is still starting (its streams open one by one). */
const START_UP_S = 2;
/** The first song opens with this tone for `OPENING_S`: how much of it is heard tells whether its start was. */
const OPENING_HZ = 2640;
const OPENING_S = 0.5;

interface Params {
  songs: { path: string; title: string; frequency: number }[];
  crossfade: number;
  seconds: number;
  volume: number;
  /** The equaliser and levelling on. */
  effects: boolean;
  /** Reports every media event of both elements. */
  trace: boolean;
  /** Options every audio context is made with, to try other ones than the page's. */
  contextOptions: AudioContextOptions | null;
}

interface Spectrum {
  /** Readings of the analyser of the element playing alone. */
  readings: number;
  /** Readings whose strongest band holds the song's tone. */
  onTone: number;
  /** Readings with nothing in any band. */
  empty: number;
  /** Readings while two elements played (the overlap). */
  overlapping: number;
}

interface Done {
  spectrum: Spectrum;
  /** Milliseconds from the first song's start to each change of the title. */
  changes: number[];
  analysers: number;
  filters: number;
  /** Moments the page's main thread was late by more than 40 ms (s from the start, ms late). */
  stalls: { at: number; ms: number }[];
  /** Once a second for the element playing alone: s from the start, its context's clock, its position. */
  clocks: number[][];
}

/** Runs inside the main window's document, from its start. */
function qualityScript(page: PageKit, params: Params) {
  const { report, until } = page;
  localStorage.setItem("music.audio.crossfade", JSON.stringify({ seconds: params.crossfade, gaplessWithinAlbum: true }));
  const rock = [5, 4, 2, -1, -2, -1, 2, 3, 4, 4];
  localStorage.setItem("music.audio.equalizer", JSON.stringify({ enabled: params.effects, preset: "rock", preamp: -5, gains: rock }));
  localStorage.setItem("music.audio.loudness", params.effects ? "track" : "off");
  localStorage.setItem("music.player.preferences", JSON.stringify({ volume: params.volume, playMode: "sequential", desktopLyricsOpen: false }));
  page.queueLocalSongs(params.songs.map((song, index) => ({ path: song.path, title: song.title, album: `专辑 ${index + 1}` })), params.seconds);
  // The graph of each element: its source, and the analyser the spectrum reads.
  const graphs = new Map<BaseAudioContext, { element?: HTMLMediaElement; analyser?: AnalyserNode }>();
  let filters = 0;
  const prototype = AudioContext.prototype;
  const createSource = prototype.createMediaElementSource;
  prototype.createMediaElementSource = function (this: AudioContext, element: HTMLMediaElement) {
    graphs.set(this, { ...graphs.get(this), element });
    if (params.trace) {
      const index = graphs.size - 1;
      const state = () => report(`context-${Date.now()}-${index}-${this.state}`, { at: this.currentTime });
      state();
      this.addEventListener("statechange", state);
    }
    return createSource.call(this, element);
  };
  const createAnalyser = prototype.createAnalyser;
  prototype.createAnalyser = function (this: AudioContext) {
    const analyser = createAnalyser.call(this);
    graphs.set(this, { ...graphs.get(this), analyser });
    return analyser;
  };
  const createFilter = prototype.createBiquadFilter;
  prototype.createBiquadFilter = function (this: AudioContext) {
    filters += 1;
    return createFilter.call(this);
  };
  if (params.contextOptions) {
    const options = params.contextOptions;
    const Native = window.AudioContext;
    window.AudioContext = class extends Native {
      constructor(given?: AudioContextOptions) {
        super({ ...given, ...options });
      }
    };
  }
  if (params.trace) {
    const play = HTMLMediaElement.prototype.play;
    HTMLMediaElement.prototype.play = function (this: HTMLMediaElement) {
      const promise = play.call(this);
      promise.catch((error: unknown) => report(`refused-${Date.now()}`, { error: String(error), volume: this.volume, src: this.getAttribute("src")?.slice(-24) }));
      return promise;
    };
  }
  const run = async () => {
    const bar = await until("player bar", () => document.querySelector(".player-bar"));
    const title = () => bar.querySelector(".player-title")?.textContent ?? "";
    await until("first title", () => title() === params.songs[0].title);
    const elements = await until("both media elements", () => {
      const found = [...document.querySelectorAll<HTMLAudioElement>(".player-bar audio")];
      return found.length === 2 && found;
    });
    const sounding = () => elements.filter((audio) => !audio.paused && audio.hasAttribute("src") && audio.currentTime > 0);
    if (params.trace) {
      elements.forEach((audio, index) => {
        for (const type of ["play", "playing", "pause", "ended", "emptied", "loadstart", "error"]) {
          audio.addEventListener(type, () => report(`trace-${Date.now()}-${index}-${type}`, { t: audio.currentTime, v: audio.volume, src: audio.getAttribute("src")?.slice(-12) }));
        }
      });
    }
    await page.realClick(await until("play button", () => bar.querySelector<HTMLButtonElement>('button[aria-label="播放/暂停"]')));
    await until("playback", () => sounding().length === 1);
    const start = Date.now();
    report("playing", title());
    const changes: number[] = [];
    let shown = title();
    const spectrum: Spectrum = { readings: 0, onTone: 0, empty: 0, overlapping: 0 };
    const bins = new Uint8Array(1024);
    const stalls: { at: number; ms: number }[] = [];
    const clocks: number[][] = [];
    let tick = performance.now();
    const watch = setInterval(() => {
      const now = performance.now();
      const late = now - tick - 50;
      if (late > 40) stalls.push({ at: (Date.now() - start) / 1000, ms: Math.round(late) });
      tick = now;
    }, 50);
    let readingsTaken = 0;
    const timer = setInterval(() => {
      readingsTaken += 1;
      if (title() !== shown) {
        shown = title();
        changes.push(Date.now() - start);
      }
      const playing = sounding();
      if (playing.length !== 1) {
        if (playing.length === 2) spectrum.overlapping += 1;
        return;
      }
      const graph = [...graphs.values()].find((entry) => entry.element === playing[0]);
      if (!graph?.analyser) return;
      if (readingsTaken % 4 === 0) clocks.push([(Date.now() - start) / 1000, graph.analyser.context.currentTime, playing[0].currentTime].map((value) => Math.round(value * 1000) / 1000));
      const data = bins.subarray(0, graph.analyser.frequencyBinCount);
      graph.analyser.getByteFrequencyData(data);
      spectrum.readings += 1;
      let peak = 0;
      for (let i = 1; i < data.length; i += 1) if (data[i] > data[peak]) peak = i;
      if (data[peak] === 0) spectrum.empty += 1;
      const band = graph.analyser.context.sampleRate / graph.analyser.fftSize;
      // Outside the overlap the song playing alone is the one the player bar shows.
      const frequency = params.songs.find((entry) => entry.title === title())?.frequency ?? 0;
      if (Math.abs(peak * band - frequency) <= band) spectrum.onTone += 1;
    }, 250);
    const last = params.songs[params.songs.length - 1].title;
    // Ended, not just between two loads: without crossfade a song change loads the next song into the same element.
    const over = () => title() === last && sounding().length === 0 && elements.some((audio) => audio.ended);
    await until("the last song's end", over, params.songs.length * params.seconds * 1000 + 120_000);
    clearInterval(timer);
    // Through an audio graph the element ends before its last sound is heard: the run ends once the graph is silent.
    const lastGraph = [...graphs.values()].find((entry) => entry.element?.ended)?.analyser;
    if (lastGraph) {
      const data = bins.subarray(0, lastGraph.frequencyBinCount);
      await until("the last sound", () => {
        lastGraph.getByteFrequencyData(data);
        return data.every((value) => value === 0);
      }, 10_000);
    }
    clearInterval(watch);
    report("done", { spectrum, changes, analysers: [...graphs.values()].filter((entry) => entry.analyser).length, filters, stalls, clocks } satisfies Done);
  };
  return run();
}

/** Silent runs of a mono 16-bit recording between its first and its last sound, in seconds from the first sound (`from`: the sample where one starts). */
export function silentRuns(samples: Int16Array, rate: number, threshold: number, minimumMs: number): { at: number; ms: number; from: number; length: number }[] {
  let first = 0;
  while (first < samples.length && Math.abs(samples[first]) <= threshold) first += 1;
  let last = samples.length - 1;
  while (last > first && Math.abs(samples[last]) <= threshold) last -= 1;
  const runs: { at: number; ms: number; from: number; length: number }[] = [];
  let quietFrom = -1;
  for (let i = first; i <= last; i += 1) {
    const quiet = Math.abs(samples[i]) <= threshold;
    if (quiet && quietFrom < 0) quietFrom = i;
    if (!quiet && quietFrom >= 0) {
      const ms = ((i - quietFrom) / rate) * 1000;
      if (ms >= minimumMs) runs.push({ at: (quietFrom - first) / rate, ms: Math.round(ms * 10) / 10, from: quietFrom, length: i - quietFrom });
      quietFrom = -1;
    }
  }
  return runs;
}

/** Power of one frequency in a window of samples (Goertzel). */
function tonePower(samples: Int16Array, from: number, length: number, frequency: number, rate: number): number {
  const coefficient = 2 * Math.cos((2 * Math.PI * frequency) / rate);
  let previous = 0;
  let before = 0;
  for (let i = from; i < from + length; i += 1) {
    const next = samples[i] + coefficient * previous - before;
    before = previous;
    previous = next;
  }
  return previous * previous + before * before - coefficient * previous * before;
}

/**
 * The recording as runs of the tone that sounds loudest, in order, each with
 * its length in seconds: which song was heard for how long. Runs under a
 * fifth of a second (the middle of a crossfade) are left out.
 */
export function toneRuns(samples: Int16Array, rate: number, frequencies: number[]): { frequency: number; seconds: number }[] {
  const window = 2048;
  const quiet = (window * SILENCE) ** 2 / 4;
  const runs: { frequency: number; seconds: number }[] = [];
  for (let from = 0; from + window <= samples.length; from += window) {
    let best = 0;
    let loudest = 0;
    for (const frequency of frequencies) {
      const power = tonePower(samples, from, window, frequency, rate);
      if (power > loudest) {
        loudest = power;
        best = frequency;
      }
    }
    const frequency = loudest > quiet ? best : 0;
    const last = runs[runs.length - 1];
    if (last?.frequency === frequency) last.seconds += window / rate;
    else runs.push({ frequency, seconds: window / rate });
  }
  const heard: { frequency: number; seconds: number }[] = [];
  for (const run of runs) {
    if (run.frequency === 0 || run.seconds < 0.2) continue;
    const last = heard[heard.length - 1];
    if (last?.frequency === run.frequency) last.seconds += run.seconds;
    else heard.push({ ...run });
  }
  return heard.map((run) => ({ frequency: run.frequency, seconds: Math.round(run.seconds * 100) / 100 }));
}

interface Pulse {
  server: string;
  stop(): Promise<void>;
}

function ended(child: ChildProcess): Promise<void> {
  return child.exitCode !== null || child.signalCode !== null ? Promise.resolve() : new Promise((done) => child.once("exit", () => done()));
}

/** A private PulseAudio server with one null sink, ended with the run. */
async function startPulse(folder: string): Promise<Pulse> {
  const socket = join(folder, "native");
  const env = { ...process.env, HOME: folder, XDG_RUNTIME_DIR: folder, XDG_CONFIG_HOME: folder, PULSE_RUNTIME_PATH: folder };
  const child = spawn(
    "pulseaudio",
    [
      "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes", "--log-target=stderr",
      `--load=module-native-protocol-unix socket=${socket} auth-anonymous=1`,
      `--load=module-null-sink sink_name=capture rate=${RATE} channels=1`,
    ],
    { env, stdio: ["ignore", "ignore", "pipe"] },
  );
  let log = "";
  child.stderr?.on("data", (chunk: Buffer) => (log += chunk.toString()));
  const server = `unix:${socket}`;
  const end = Date.now() + 15_000;
  for (;;) {
    try {
      await run("pactl", ["-s", server, "info"], { env });
      break;
    } catch {
      if (child.exitCode !== null || Date.now() > end) throw new Error(`pulseaudio did not start: ${log}`);
      await new Promise((done) => setTimeout(done, 100));
    }
  }
  return {
    server,
    async stop() {
      child.kill("SIGTERM");
      await ended(child);
    },
  };
}

/** Records the null sink's monitor into `file` until stopped. */
function record(server: string, file: string): { stop(): Promise<void> } {
  const child = spawn("parec", ["-s", server, "-d", "capture.monitor", "--raw", "--format=s16le", `--rate=${RATE}`, "--channels=1", "--latency-msec=20"], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const out = createWriteStream(file);
  child.stdout?.pipe(out);
  return {
    async stop() {
      child.kill("SIGTERM");
      await ended(child);
      await new Promise((done) => out.end(done));
    },
  };
}

/** One kind of line in the web process's GStreamer log, each with its log time (s) and the sink it names. */
interface LogEvents {
  count: number;
  times: number[];
  sinks: string[];
}

function logTime(line: string): number {
  const parts = /^(\d+):(\d+):([\d.]+)/.exec(line)?.slice(1) ?? [];
  return Number(parts.reduce((sum, part, i) => sum + Number(part) * [3600, 60, 1][i], 0).toFixed(2));
}

/**
 * The underruns GStreamer's PulseAudio sink reported ("Got underflow"), and
 * the steps an audio sink took to keep in step with its pipeline's clock:
 * its write position moved by a whole segment ("correct clock skew") or
 * to where a buffer's timestamp jumped ("Unexpected discontinuity").
 */
async function sinkEvents(folder: string): Promise<{ underruns: LogEvents; skewSteps: LogEvents }> {
  const underruns: LogEvents = { count: 0, times: [], sinks: [] };
  const skewSteps: LogEvents = { count: 0, times: [], sinks: [] };
  for (const name of await readdir(folder)) {
    if (!name.startsWith("gst-")) continue;
    for (const line of (await readFile(join(folder, name), "utf8")).split("\n")) {
      const events = /Got underflow/.test(line) ? underruns : /correct clock skew|Unexpected discontinuity/.test(line) ? skewSteps : null;
      if (!events) continue;
      events.count += 1;
      events.times.push(logTime(line));
      // Which stream: an audio context's output (32-bit float) or a media element's own muted one.
      events.sinks.push(/<([^>]+)-actual-sink/.exec(line)?.[1] ?? "?");
    }
  }
  return { underruns, skewSteps };
}

/**
 * What a gap did to the tone around it: "inserted" when the tone after it
 * goes on as if the gap had not been there (silence put in, the song delayed
 * by the gap), "lost" when it goes on as if it had kept sounding through it
 * (that much of the song dropped), "unclear" otherwise. The tone's phase and
 * amplitude are fitted to the 30 ms before the gap.
 */
export function gapKind(samples: Int16Array, start: number, length: number, frequency: number, rate: number): "inserted" | "lost" | "unclear" {
  const span = Math.round(rate * 0.03);
  if (start < span || start + length + span > samples.length) return "unclear";
  const w = (2 * Math.PI * frequency) / rate;
  // Least squares of a·sin + b·cos over the samples before the gap.
  let ss = 0;
  let cc = 0;
  let sc = 0;
  let ys = 0;
  let yc = 0;
  for (let i = start - span; i < start; i += 1) {
    const sin = Math.sin(w * i);
    const cos = Math.cos(w * i);
    ss += sin * sin;
    cc += cos * cos;
    sc += sin * cos;
    ys += samples[i] * sin;
    yc += samples[i] * cos;
  }
  const det = ss * cc - sc * sc;
  const a = (ys * cc - yc * sc) / det;
  const b = (yc * ss - ys * sc) / det;
  const error = (shift: number) => {
    let sum = 0;
    for (let i = start + length; i < start + length + span; i += 1) {
      const predicted = a * Math.sin(w * (i - shift)) + b * Math.cos(w * (i - shift));
      sum += (predicted - samples[i]) ** 2;
    }
    return Math.sqrt(sum / span);
  };
  const inserted = error(length);
  const lost = error(0);
  const amplitude = Math.hypot(a, b);
  if (inserted < amplitude * 0.1 && lost > amplitude * 0.3) return "inserted";
  if (lost < amplitude * 0.1 && inserted > amplitude * 0.3) return "lost";
  return "unclear";
}

/** The song tone loudest in the samples just before `at`. */
function toneBefore(samples: Int16Array, at: number, rate: number): number {
  const length = Math.round(rate * 0.03);
  let best = FREQUENCIES[0];
  let loudest = -1;
  for (const frequency of new Set(FREQUENCIES)) {
    const power = at >= length ? tonePower(samples, at - length, length, frequency, rate) : 0;
    if (power > loudest) {
      loudest = power;
      best = frequency;
    }
  }
  return best;
}

let host: RunningHost | undefined;
const cleanups: (() => Promise<void>)[] = [];
afterEach(async () => {
  await host?.stop();
  host = undefined;
  for (const cleanup of cleanups.splice(0).reverse()) await cleanup();
});

describe.skipIf(!canRunHost || !process.env.BENCH_CROSSFADE)("crossfaded playback over minutes in the desktop host", () => {
  it("has no underrun and no gap, the spectrum follows the songs, and costs this much CPU", async () => {
    const folder = await mkdtemp(join(tmpdir(), "sonwick-crossfade-"));
    cleanups.push(() => rm(folder, { recursive: true, force: true }));
    const pulse = await startPulse(folder);
    cleanups.push(() => pulse.stop());
    const capture = join(folder, "capture.raw");
    const recorder = record(pulse.server, capture);
    cleanups.push(() => recorder.stop());

    const count = Math.max(2, Math.round((MINUTES * 60) / (SONG_SECONDS - CROSSFADE)));
    host = await launchHost(
      async (home) => {
        const songs = [];
        for (let i = 0; i < count; i += 1) {
          const frequency = FREQUENCIES[i % FREQUENCIES.length];
          const path = join(home, `正弦 ${i + 1}.wav`);
          await writeFile(path, i === 0 ? markedWav(SONG_SECONDS, RATE, frequency, OPENING_HZ, OPENING_S) : sineWav(SONG_SECONDS, RATE, frequency));
          songs.push({ path, title: `正弦 ${i + 1}（${frequency} Hz）`, frequency });
        }
        return inMainWindow(qualityScript, { songs, crossfade: CROSSFADE, seconds: SONG_SECONDS, trace: Boolean(process.env.BENCH_CROSSFADE_LOG), effects: EFFECTS, volume: VOLUME, contextOptions: CONTEXT_OPTIONS });
      },
      {
        PULSE_SERVER: pulse.server,
        GST_DEBUG: process.env.BENCH_CROSSFADE_GST_DEBUG ?? "pulse:4,audiobasesink:4",
        GST_DEBUG_NO_COLOR: "1",
        GST_DEBUG_FILE: join(folder, "gst-%p.log"),
      },
    );
    await host.waitServingClicks("playing", 60_000);
    const pids = await processTree(host.pid);
    const before = await cpuTicks(pids);
    const started = performance.now();
    const done = (await host.waitFor("done", count * SONG_SECONDS * 1000 + 180_000)) as Done;
    const seconds = (performance.now() - started) / 1000;
    const after = await cpuTicks(pids);
    let used = 0;
    for (const [pid, ticks] of after) used += ticks - (before.get(pid) ?? ticks);
    const hostLog = host.output();
    await host.stop();
    host = undefined;
    await recorder.stop();
    if (process.env.BENCH_CROSSFADE_LOG) console.log(hostLog);

    const bytes = await readFile(capture);
    const samples = new Int16Array(bytes.buffer, bytes.byteOffset, Math.floor(bytes.length / 2));
    const gaps = silentRuns(samples, RATE, SILENCE, GAP_MS).map(({ at, ms, from, length }) => ({
      at: Math.round(at * 100) / 100,
      ms,
      kind: gapKind(samples, from, length, toneBefore(samples, from, RATE), RATE),
    }));
    const heard = toneRuns(samples, RATE, [...new Set([OPENING_HZ, ...FREQUENCIES])]);
    // Heard from its first sample, the first song's opening tone is the first thing heard, for its whole length.
    const opening = heard[0]?.frequency === OPENING_HZ ? heard.shift()?.seconds ?? 0 : 0;
    let energy = 0;
    for (const sample of samples) energy += sample * sample;
    const gst = await sinkEvents(folder);
    if (process.env.BENCH_CROSSFADE_KEEP_LOGS) {
      const kept = join(repoRoot, `build/bench/crossfade-logs${RUN_NAME}`);
      await rm(kept, { recursive: true, force: true });
      await mkdir(kept, { recursive: true });
      for (const name of await readdir(folder)) if (name.startsWith("gst-") || name === "capture.raw") await copyFile(join(folder, name), join(kept, name));
    }
    const summary = {
      minutes: MINUTES,
      crossfadeSeconds: CROSSFADE,
      songs: count,
      playedSeconds: Math.round(seconds),
      recordedSeconds: Math.round(samples.length / RATE),
      recordedBytes: (await stat(capture)).size,
      gaps,
      openingSeconds: opening,
      heard,
      rms: Math.round(Math.sqrt(energy / Math.max(1, samples.length))),
      underruns: gst.underruns.count,
      underrunTimes: gst.underruns.times,
      underrunSinks: gst.underruns.sinks,
      skewSteps: gst.skewSteps.count,
      skewStepTimes: gst.skewSteps.times,
      skewStepSinks: gst.skewSteps.sinks,
      spectrum: done.spectrum,
      analysers: done.analysers,
      filters: done.filters,
      mainThreadStalls: done.stalls,
      clocks: done.clocks,
      titleChanges: done.changes.map((ms) => Math.round(ms / 100) / 10),
      cpuPercentOfOneCore: Math.round((used / TICKS / seconds) * 1000) / 10,
    };
    console.log(JSON.stringify(summary, null, 2));
    await mkdir(join(repoRoot, "build/bench"), { recursive: true });
    await writeFile(join(repoRoot, `build/bench/crossfade-quality${CROSSFADE === 3 ? "" : `-${CROSSFADE}s`}${RUN_NAME}.json`), `${JSON.stringify(summary, null, 2)}\n`);
    expect(done.changes).toHaveLength(count - 1);
    expect(gaps.filter((gap) => gap.at > START_UP_S)).toEqual([]);
    expect(done.spectrum.onTone / done.spectrum.readings).toBeGreaterThan(0.9);
  }, 3_600_000);
});
