// A song heard in full once its sound goes through an audio graph (the
// equaliser on): local WAV files that open with a high tone (the marker)
// and go on in a lower one play one after the other from the player bar.
// Each element's analyser is read every few milliseconds; from the moment a
// song's marker is first heard to the next song's marker, the whole song
// must have sounded (WebKitGTK's position runs ahead of the graph's sound,
// and the next song must not cut off the part still to be heard). Playback
// starts with a real click (WebKit plays audibly only after a user gesture);
// audio output without a sound device: HEADLESS_AUDIO_ENV in support/host.ts.
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { canRunHost, HEADLESS_AUDIO_ENV, launchHost, markedWav, type RunningHost } from "./support/host";
import { inMainWindow, type PageKit } from "./support/page";

const SECONDS = 3;
const MARKER_SECONDS = 0.5;
const MARKER = 2640;
const RATE = 16_000;

interface Params {
  songs: { path: string; title: string; file: string }[];
  seconds: number;
  marker: number;
}

/** Runs inside the main window's document, from its start. */
function wholeSongScript(page: PageKit, params: Params) {
  const { report, until } = page;
  localStorage.setItem("music.audio.crossfade", JSON.stringify({ seconds: 0, gaplessWithinAlbum: true }));
  localStorage.setItem("music.audio.equalizer", JSON.stringify({ enabled: true, preset: "rock", preamp: -5, gains: [5, 4, 2, -1, -2, -1, 2, 3, 4, 4] }));
  localStorage.setItem("music.player.preferences", JSON.stringify({ volume: 0.8, playMode: "list_loop", desktopLyricsOpen: false }));
  page.queueLocalSongs(params.songs.map((song) => ({ path: song.path, title: song.title, album: song.title })), params.seconds);
  // Each element's analyser: the first one made in its context.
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
  const run = async () => {
    const bar = await until("player bar", () => document.querySelector(".player-bar"));
    const title = () => bar.querySelector(".player-title")?.textContent ?? "";
    await until("first title", () => title() === params.songs[0].title);
    const samples = new Float32Array(256);
    /** The tone the probe carries, in Hz from its zero crossings; 0 for silence. */
    const tone = (analyser: AnalyserNode, rate: number) => {
      analyser.getFloatTimeDomainData(samples);
      let peak = 0;
      let crossings = 0;
      for (let i = 0; i < samples.length; i += 1) {
        peak = Math.max(peak, Math.abs(samples[i]));
        if (i > 0 && samples[i - 1] < 0 !== samples[i] < 0) crossings += 1;
      }
      return peak < 0.05 ? 0 : (crossings / 2) * (rate / samples.length);
    };
    // When each song's opening tone is first heard, by the analyser of the element playing it.
    const openings: { title: string; ms: number }[] = [];
    const opening = new Map<HTMLMediaElement, string>();
    const listen = setInterval(() => {
      for (const { element, context, analyser } of probes) {
        if (!analyser || element.paused || !element.currentSrc) continue;
        if (tone(analyser, context.sampleRate) < params.marker * 0.7 || opening.get(element) === element.currentSrc) continue;
        opening.set(element, element.currentSrc);
        openings.push({ title: decodeURIComponent(element.currentSrc), ms: performance.now() });
      }
    }, 4);
    await page.realClick(await until("play button", () => bar.querySelector<HTMLButtonElement>('button[aria-label="播放/暂停"]')));
    // The second song is loaded into an element that has its graph: from its opening to the third's.
    const second = () => openings.findIndex((entry) => entry.title.endsWith(params.songs[1].file));
    await until("the second and third songs' openings", () => second() >= 0 && openings.length > second() + 1, 30_000);
    clearInterval(listen);
    const at = second();
    report("done", {
      titles: openings.map((entry) => entry.title.split("/").pop()),
      heard: (openings[at + 1].ms - openings[at].ms) / 1000,
    });
  };
  return run();
}

/** A mono WAV file: the marker tone, then `frequency` to the end. */
function markedSong(frequency: number): Buffer {
  return markedWav(SECONDS, RATE, frequency, MARKER, MARKER_SECONDS);
}

let host: RunningHost | undefined;
afterEach(async () => {
  await host?.stop();
  host = undefined;
});

describe.skipIf(!canRunHost)("desktop host songs through the audio graph", () => {
  it("hears a song from its opening to its end with the equaliser on before the next one starts", async () => {
    host = await launchHost(async (home) => {
      const songs = ["甲", "乙", "丙"].map((name) => ({ path: join(home, `整首 ${name}.wav`), title: `整首之歌${name}`, file: `整首 ${name}.wav` }));
      await writeFile(songs[0].path, markedSong(440));
      await writeFile(songs[1].path, markedSong(660));
      await writeFile(songs[2].path, markedSong(880));
      return inMainWindow(wholeSongScript, { songs, seconds: SECONDS, marker: MARKER });
    }, HEADLESS_AUDIO_ENV);
    await host.waitServingClicks("done", 60_000);
    const log = host.output();
    const done = host.reports.get("done") as { titles: string[]; heard: number };
    expect(done.titles.slice(-2), log).toEqual(["整首 乙.wav", "整首 丙.wav"]);
    expect(done.heard, log).toBeGreaterThan(SECONDS - 0.3);
    expect(done.heard, log).toBeLessThan(SECONDS + 0.5);
  }, 90_000);
});
