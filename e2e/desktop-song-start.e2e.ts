// Where each song is first heard once its sound goes through an audio graph
// (the equaliser on): two local WAV files, a steady tone from their first
// sample, play one after the other from the player bar; each element's
// analyser is read every few milliseconds, and the element's position when
// the analyser first carries the tone says how much of the file's start was
// lost. Playback starts with a real click (WebKit plays audibly only after a
// user gesture); audio output without a sound device: HEADLESS_AUDIO_ENV in
// support/host.ts.
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { canRunHost, HEADLESS_AUDIO_ENV, launchHost, sineWav, type RunningHost } from "./support/host";
import { inMainWindow, type PageKit } from "./support/page";

const SECONDS = 3;

interface Params {
  songs: { path: string; title: string; frequency: number }[];
  seconds: number;
}

interface FirstSound {
  title: string;
  /** The element's position when its analyser first carried sound. */
  position: number;
  state: string;
}

/** Runs inside the main window's document, from its start. */
function songStartScript(page: PageKit, params: Params) {
  const { report, until } = page;
  localStorage.setItem("music.audio.crossfade", JSON.stringify({ seconds: 0, gaplessWithinAlbum: true }));
  localStorage.setItem("music.audio.equalizer", JSON.stringify({ enabled: true, preset: "rock", preamp: -5, gains: [5, 4, 2, -1, -2, -1, 2, 3, 4, 4] }));
  localStorage.setItem("music.player.preferences", JSON.stringify({ volume: 0.8, playMode: "list_loop", desktopLyricsOpen: false }));
  const queue = params.songs.map((song) => ({
    id: song.path,
    sourceType: "local",
    title: song.title,
    albumName: song.title,
    singerName: "测试歌手",
    duration: params.seconds,
    fileFormat: "wav",
    localPath: song.path,
  }));
  localStorage.setItem("music.currentPage", "local-downloads");
  localStorage.setItem(
    "music.player.snapshot",
    JSON.stringify({ currentSong: queue[0], queue, currentIndex: 0, currentTime: 0, duration: params.seconds, spaceId: 0, savedAt: Date.now() }),
  );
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
    const heard: FirstSound[] = [];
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
    const log: unknown[] = [];
    const last = new Map<unknown, string>();
    const t0 = Date.now();
    const listen = setInterval(() => {
      for (const { element, context, analyser } of probes) {
        if (!analyser) continue;
        const f = tone(analyser, context.sampleRate);
        const kind = f === 0 ? "silence" : f > 2000 ? "marker" : f > 650 ? "880" : "440";
        const key = `${probes.indexOf(probes.find((p) => p.element === element)!)}:${kind}:${element.paused}:${element.currentSrc.slice(-7)}`;
        if (key === last.get(element)) continue;
        last.set(element, key);
        log.push(`${key} ${element.currentTime.toFixed(3)} ${Date.now() - t0}ms ${title()}`);
        if (kind === "880" && !heard.length) heard.push({ title: title(), position: element.currentTime, state: context.state });
      }
    }, 4);
    await page.realClick(await until("play button", () => bar.querySelector<HTMLButtonElement>('button[aria-label="播放/暂停"]')));
    await until("both songs heard", () => heard.length >= 1, 30_000);
    await page.sleep(3500);
    report("log", log);
    clearInterval(listen);
    report("done", heard);
  };
  return run();
}

function markedWav(frequency: number): Buffer {
  const marker = sineWav(0.5, 16_000, 2640);
  const rest = sineWav(SECONDS - 0.5, 16_000, frequency);
  const header = Buffer.from(rest.subarray(0, 44));
  const data = Buffer.concat([marker.subarray(44), rest.subarray(44)]);
  header.writeUInt32LE(36 + data.length, 4);
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

let host: RunningHost | undefined;
afterEach(async () => {
  await host?.stop();
  host = undefined;
});

describe.skipIf(!canRunHost)("desktop host song start through the audio graph", () => {
  it("hears every song from its first moments with the equaliser on", async () => {
    host = await launchHost(async (home) => {
      const songs = [
        { path: join(home, "开头 甲.wav"), title: "开头之歌甲", frequency: 440 },
        { path: join(home, "开头 乙.wav"), title: "开头之歌乙", frequency: 2640 },
      ];
      await writeFile(songs[0].path, markedWav(440));
      await writeFile(songs[1].path, markedWav(880));
      return inMainWindow(songStartScript, { songs, seconds: SECONDS });
    }, HEADLESS_AUDIO_ENV);
    await host.waitServingClicks("done", 60_000);
    const log = host.output();
    const heard = host.reports.get("done") as FirstSound[];
    console.log(JSON.stringify(heard));
    expect(heard.map((sound) => sound.title), log).toEqual(["开头之歌甲", "开头之歌乙"]);
    for (const sound of heard) expect(sound.position, log).toBeLessThan(0.15);
  }, 90_000);
});
