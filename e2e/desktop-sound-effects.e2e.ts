// Loudness levelling in the real desktop host: a local FLAC file with a
// ReplayGain track gain plays from the player bar with levelling "按歌曲"
// stored, and the gain in its audio graph becomes the file's gain, read from
// the host's file address the element plays. The song is queued the way a
// restart restores it (see desktop-playback.e2e.ts); audio output without a
// sound device: HEADLESS_AUDIO_ENV in support/host.ts.
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { canRunHost, HEADLESS_AUDIO_ENV, launchHost, type RunningHost } from "./support/host";

const SECONDS = 30;
const TRACK_GAIN_DB = -9.5;

interface Params {
  localPath: string;
  seconds: number;
  trackGainDb: number;
}

/** Runs inside the main window's document, from its start. */
function levellingScript(params: Params): void {
  const ipc = (window as unknown as { __SONWICK_IPC__?: { label: string } }).__SONWICK_IPC__;
  if (!ipc || ipc.label !== "main") return;
  const report = (key: string, value: unknown) => console.log(`SONWICK-TEST ${JSON.stringify({ key, value })}`);
  localStorage.setItem("music.audio.loudness", "track");
  const song = { id: `local:${params.localPath}`, sourceType: "local", title: "响度测试", duration: params.seconds, fileFormat: "flac", localPath: params.localPath };
  localStorage.setItem(
    "music.player.snapshot",
    JSON.stringify({ currentSong: song, queue: [song], currentIndex: 0, currentTime: 0, duration: params.seconds, spaceId: 0, savedAt: Date.now() }),
  );
  // The levelling gains of each element's graph: every gain of its context
  // but the first, which is the graph's output carrying the volume.
  const graphs = new Map<BaseAudioContext, { element?: HTMLMediaElement; gains: GainNode[]; output?: GainNode }>();
  const createSource = AudioContext.prototype.createMediaElementSource;
  AudioContext.prototype.createMediaElementSource = function (this: AudioContext, element: HTMLMediaElement) {
    graphs.set(this, { gains: [], ...graphs.get(this), element });
    return createSource.call(this, element);
  };
  const createGain = AudioContext.prototype.createGain;
  AudioContext.prototype.createGain = function (this: AudioContext) {
    const node = createGain.call(this);
    const graph = graphs.get(this) ?? { gains: [] };
    if (graph.output) graph.gains.push(node);
    else graph.output = node;
    graphs.set(this, graph);
    return node;
  };
  let gains: GainNode[] = [];
  const until = async <T>(what: string, find: () => T | null | undefined | false, ms = 20_000): Promise<T> => {
    const end = Date.now() + ms;
    for (;;) {
      const found = find();
      if (found) return found;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await new Promise((done) => setTimeout(done, 50));
    }
  };
  const run = async () => {
    const bar = await until("player bar", () => document.querySelector(".player-bar"));
    const audio = await until("media element", () => document.querySelector<HTMLAudioElement>(".player-bar audio"));
    await until("local song", () => bar.querySelector(".player-title")?.textContent === "响度测试");
    const button = await until("play button", () => bar.querySelector<HTMLButtonElement>('button[aria-label="播放/暂停"]'));
    const rect = button.getBoundingClientRect();
    report("click-1", { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2, count: 1 });
    await until("playback", () => !audio.paused && audio.currentTime > 0.5);
    gains = [...graphs.values()].find((graph) => graph.element === audio)?.gains ?? [];
    // The file's gain arrives after its first bytes were read; the default holds until then.
    const target = 10 ** (params.trackGainDb / 20);
    try {
      await until("the file's gain", () => gains.length > 0 && Math.abs(gains[0].gain.value - target) < 0.001, 10_000);
    } catch {
      // reported below as it is
    }
    report("done", { gains: gains.length, gain: gains[0]?.gain.value ?? null, paused: audio.paused, src: audio.currentSrc.slice(0, 16) });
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

describe.skipIf(!canRunHost)("desktop host loudness levelling", () => {
  it("plays a tagged local FLAC at its ReplayGain track gain", async () => {
    host = await launchHost((home) => {
      const localPath = join(home, "响度 测试.flac");
      execFileSync("ffmpeg", [
        "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", `sine=frequency=440:duration=${SECONDS}`,
        "-metadata", `REPLAYGAIN_TRACK_GAIN=${TRACK_GAIN_DB.toFixed(2)} dB`, "-metadata", "REPLAYGAIN_TRACK_PEAK=0.400000", localPath,
      ]);
      return `(${levellingScript.toString()})(${JSON.stringify({ localPath, seconds: SECONDS, trackGainDb: TRACK_GAIN_DB })});\n`;
    }, HEADLESS_AUDIO_ENV);
    await host.waitServingClicks("done", 60_000);
    const done = host.reports.get("done") as { gains: number; gain: number | null; paused: boolean; src: string };
    const log = host.output();
    expect(done.paused, log).toBe(false);
    expect(done.src, log).toMatch(/^http:/);
    expect(done.gains, log).toBe(1);
    expect(done.gain, log).toBeCloseTo(10 ** (TRACK_GAIN_DB / 20), 2);
  }, 90_000);
});
