// A paused song's audio context rests and wakes with the song: a local WAV
// file plays from the player bar with the equaliser on (its sound goes
// through the element's audio graph), is paused until the element's audio
// context is suspended, and played again; the element's analyser must hear
// the song's tone again with its context running. Playback starts with real
// clicks (WebKit plays audibly only after a user gesture); audio output
// without a sound device: HEADLESS_AUDIO_ENV in support/host.ts.
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { canRunHost, HEADLESS_AUDIO_ENV, launchHost, sineWav, type RunningHost } from "./support/host";
import { inMainWindow, type PageKit } from "./support/page";

const TONE = 440;
const RATE = 16_000;

interface Params {
  song: { path: string; title: string };
  seconds: number;
  tone: number;
}

/** Runs inside the main window's document, from its start. */
function idleScript(page: PageKit, params: Params) {
  const { report, until } = page;
  localStorage.setItem("music.audio.crossfade", JSON.stringify({ seconds: 0, gaplessWithinAlbum: true }));
  localStorage.setItem("music.audio.equalizer", JSON.stringify({ enabled: true, preset: "rock", preamp: -5, gains: [5, 4, 2, -1, -2, -1, 2, 3, 4, 4] }));
  localStorage.setItem("music.player.preferences", JSON.stringify({ volume: 0.8, playMode: "sequential", desktopLyricsOpen: false }));
  page.queueLocalSongs([{ path: params.song.path, title: params.song.title, album: params.song.title }], params.seconds);
  const probes: { element: HTMLMediaElement; context: AudioContext; analyser?: AnalyserNode }[] = [];
  const prototype = AudioContext.prototype;
  const createSource = prototype.createMediaElementSource;
  prototype.createMediaElementSource = function (this: AudioContext, element: HTMLMediaElement) {
    probes.push({ element, context: this });
    return createSource.call(this, element);
  };
  const createAnalyser = prototype.createAnalyser;
  prototype.createAnalyser = function (this: AudioContext) {
    const node = createAnalyser.call(this);
    const probe = probes.find((entry) => entry.context === this);
    if (probe && !probe.analyser) probe.analyser = node;
    return node;
  };
  const buffer = new Float32Array(2048);
  /** Whether the element playing sounds the song's tone through its analyser. */
  const hearsTone = () => {
    const probe = probes.find((entry) => !entry.element.paused && entry.element.currentSrc && entry.analyser);
    if (!probe?.analyser || probe.context.state !== "running") return false;
    const samples = buffer.subarray(0, probe.analyser.fftSize);
    probe.analyser.getFloatTimeDomainData(samples);
    let peak = 0;
    let crossings = 0;
    for (let i = 0; i < samples.length; i += 1) {
      peak = Math.max(peak, Math.abs(samples[i]));
      if (i > 0 && samples[i - 1] < 0 !== samples[i] < 0) crossings += 1;
    }
    const frequency = (crossings / 2) * (probe.context.sampleRate / samples.length);
    return peak > 0.05 && Math.abs(frequency - params.tone) < params.tone * 0.2;
  };
  const run = async () => {
    const bar = await until("player bar", () => document.querySelector(".player-bar"));
    await until("the title", () => bar.querySelector(".player-title")?.textContent === params.song.title);
    const toggle = await until("play button", () => bar.querySelector<HTMLButtonElement>('button[aria-label="播放/暂停"]'));
    await page.realClick(toggle);
    await until("the tone", hearsTone, 20_000);
    const probe = await until("the playing element's graph", () => probes.find((entry) => !entry.element.paused && entry.element.currentSrc));
    await page.realClick(toggle);
    await until("the pause", () => probe.element.paused);
    const paused = performance.now();
    await until("the context suspended", () => probe.context.state === "suspended", 20_000);
    const restedAfter = performance.now() - paused;
    await page.realClick(toggle);
    await until("the tone again", hearsTone, 20_000);
    report("done", { restedAfter, state: probe.context.state, playing: !probe.element.paused });
  };
  return run();
}

let host: RunningHost | undefined;
afterEach(async () => {
  await host?.stop();
  host = undefined;
});

describe.skipIf(!canRunHost)("desktop host audio context of a paused song", () => {
  it("suspends the context of a song paused a while and plays it through the graph again", async () => {
    const seconds = 60;
    host = await launchHost(async (home) => {
      const song = { path: join(home, "歇息.wav"), title: "歇息之歌" };
      await writeFile(song.path, sineWav(seconds, RATE, TONE));
      return inMainWindow(idleScript, { song, seconds, tone: TONE });
    }, HEADLESS_AUDIO_ENV);
    await host.waitServingClicks("done", 90_000);
    const log = host.output();
    const done = host.reports.get("done") as { restedAfter: number; state: string; playing: boolean };
    expect(done.state, log).toBe("running");
    expect(done.playing, log).toBe(true);
    // Not at once: the sound the graph still holds is heard first.
    expect(done.restedAfter, log).toBeGreaterThan(2_000);
  }, 120_000);
});
