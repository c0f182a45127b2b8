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
import { mkdir, mkdtemp, readdir, readFile, rm, stat, writeFile } from "node:fs/promises";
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
    const timer = setInterval(() => {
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
    report("done", { spectrum, changes, analysers: [...graphs.values()].filter((entry) => entry.analyser).length, filters } satisfies Done);
  };
  return run();
}

/** Silent runs of a mono 16-bit recording between its first and its last sound, in seconds from the first sound. */
export function silentRuns(samples: Int16Array, rate: number, threshold: number, minimumMs: number): { at: number; ms: number }[] {
  let first = 0;
  while (first < samples.length && Math.abs(samples[first]) <= threshold) first += 1;
  let last = samples.length - 1;
  while (last > first && Math.abs(samples[last]) <= threshold) last -= 1;
  const runs: { at: number; ms: number }[] = [];
  let quietFrom = -1;
  for (let i = first; i <= last; i += 1) {
    const quiet = Math.abs(samples[i]) <= threshold;
    if (quiet && quietFrom < 0) quietFrom = i;
    if (!quiet && quietFrom >= 0) {
      const ms = ((i - quietFrom) / rate) * 1000;
      if (ms >= minimumMs) runs.push({ at: (quietFrom - first) / rate, ms: Math.round(ms * 10) / 10 });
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

/** Underruns GStreamer's PulseAudio sink reported, with the log time of each. */
async function underruns(folder: string): Promise<{ count: number; lines: string[] }> {
  const lines: string[] = [];
  for (const name of await readdir(folder)) {
    if (!name.startsWith("gst-")) continue;
    for (const line of (await readFile(join(folder, name), "utf8")).split("\n")) if (/Got underflow/.test(line)) lines.push(line.slice(0, 160));
  }
  return { count: lines.length, lines };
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
        return inMainWindow(qualityScript, { songs, crossfade: CROSSFADE, seconds: SONG_SECONDS, trace: Boolean(process.env.BENCH_CROSSFADE_LOG), effects: EFFECTS, volume: VOLUME });
      },
      {
        PULSE_SERVER: pulse.server,
        GST_DEBUG: "pulse:4",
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
    const gaps = silentRuns(samples, RATE, SILENCE, GAP_MS);
    const heard = toneRuns(samples, RATE, [...new Set([OPENING_HZ, ...FREQUENCIES])]);
    // Heard from its first sample, the first song's opening tone is the first thing heard, for its whole length.
    const opening = heard[0]?.frequency === OPENING_HZ ? heard.shift()?.seconds ?? 0 : 0;
    let energy = 0;
    for (const sample of samples) energy += sample * sample;
    const gst = await underruns(folder);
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
      underruns: gst.count,
      underrunTimes: gst.lines.map((line) => Number(/^(\d+):(\d+):([\d.]+)/.exec(line)?.slice(1).reduce((sum, part, i) => sum + Number(part) * [3600, 60, 1][i], 0).toFixed(2))),
      spectrum: done.spectrum,
      analysers: done.analysers,
      filters: done.filters,
      titleChanges: done.changes.map((ms) => Math.round(ms / 100) / 10),
      cpuPercentOfOneCore: Math.round((used / TICKS / seconds) * 1000) / 10,
    };
    console.log(JSON.stringify(summary, null, 2));
    await mkdir(join(repoRoot, "build/bench"), { recursive: true });
    await writeFile(join(repoRoot, `build/bench/crossfade-quality${CROSSFADE === 3 ? "" : `-${CROSSFADE}s`}.json`), `${JSON.stringify(summary, null, 2)}\n`);
    expect(done.changes).toHaveLength(count - 1);
    expect(gaps.filter((gap) => gap.at > START_UP_S)).toEqual([]);
    expect(done.spectrum.onTone / done.spectrum.readings).toBeGreaterThan(0.9);
  }, 3_600_000);
});
