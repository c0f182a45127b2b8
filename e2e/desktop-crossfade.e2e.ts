// Crossfade in the real desktop host: two local WAV files of different
// albums play from the player bar with a 3 s crossfade and the equaliser on.
// In the last seconds of the first song both media elements play at once,
// the first fading out and the second fading in (both through their own
// equaliser), the player bar already shows the second song, and once the
// overlap has passed only the second plays, at the full volume (read from
// each element's audio graph, which carries its volume). The queue is
// stored the way a restart restores it; playback starts with a real click
// (WebKit plays audibly only after a user gesture); audio output without a
// sound device: HEADLESS_AUDIO_ENV in support/host.ts.
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { canRunHost, HEADLESS_AUDIO_ENV, launchHost, sineWav, type RunningHost } from "./support/host";
import { inMainWindow, type PageKit } from "./support/page";

const SECONDS = 8;
const CROSSFADE = 3;
const VOLUME = 0.8;

interface Params {
  songs: { path: string; title: string; album: string }[];
  seconds: number;
  crossfade: number;
  volume: number;
}

interface Overlap {
  playing: number;
  /** Elements whose graph runs. */
  flowing: number;
  volumes: number[];
  left: number;
  title: string;
  filters: number;
}

/** Runs inside the main window's document, from its start. */
function crossfadeScript(page: PageKit, params: Params) {
  const { report, until } = page;
  localStorage.setItem("music.audio.crossfade", JSON.stringify({ seconds: params.crossfade, gaplessWithinAlbum: true }));
  const rock = [5, 4, 2, -1, -2, -1, 2, 3, 4, 4];
  localStorage.setItem("music.audio.equalizer", JSON.stringify({ enabled: true, preset: "rock", preamp: -5, gains: rock }));
  localStorage.setItem("music.player.preferences", JSON.stringify({ volume: params.volume, playMode: "list_loop", desktopLyricsOpen: false }));
  page.queueLocalSongs(params.songs, params.seconds);
  let filters = 0;
  const prototype = AudioContext.prototype;
  const createFilter = prototype.createBiquadFilter;
  prototype.createBiquadFilter = function (this: AudioContext) {
    filters += 1;
    return createFilter.call(this);
  };
  // Each element's graph: the first gain made in its context is the output that carries its volume.
  const graphs = new Map<BaseAudioContext, { element?: HTMLMediaElement; output?: GainNode }>();
  /** Whether the element's sound flows: its graph's context runs (WebKit starts one only during a user gesture). */
  const flowing = (audio: HTMLMediaElement) => [...graphs.entries()].some(([context, entry]) => entry.element === audio && context.state === "running");
  const createSource = prototype.createMediaElementSource;
  prototype.createMediaElementSource = function (this: AudioContext, element: HTMLMediaElement) {
    graphs.set(this, { ...graphs.get(this), element });
    return createSource.call(this, element);
  };
  const createGain = prototype.createGain;
  prototype.createGain = function (this: AudioContext) {
    const node = createGain.call(this);
    const graph = graphs.get(this);
    if (graph && !graph.output) graph.output = node;
    return node;
  };
  /** What the element sounds at: its graph's output gain (the element itself then stays at 1). */
  const level = (audio: HTMLMediaElement) => {
    const graph = [...graphs.values()].find((entry) => entry.element === audio);
    return graph?.output ? graph.output.gain.value : audio.volume;
  };
  const run = async () => {
    const bar = await until("player bar", () => document.querySelector(".player-bar"));
    const title = () => bar.querySelector(".player-title")?.textContent ?? "";
    await until("first title", () => title() === params.songs[0].title);
    const elements = await until("both media elements", () => {
      const found = [...document.querySelectorAll<HTMLAudioElement>(".player-bar audio")];
      return found.length === 2 && found;
    });
    const sounding = () => elements.filter((audio) => !audio.paused && audio.hasAttribute("src") && audio.currentTime > 0);
    await page.realClick(await until("play button", () => bar.querySelector<HTMLButtonElement>('button[aria-label="播放/暂停"]')));
    await until("playback", () => sounding().length === 1);
    report("playing", title());
    // The overlap: both play, neither at the full volume.
    const overlap = await until(
      "both songs playing",
      () => {
        const both = sounding();
        if (both.length !== 2) return null;
        const outgoing = both.find((audio) => audio.currentTime > params.seconds / 2);
        const volumes = both.map(level);
        if (!outgoing || volumes.some((volume) => volume > params.volume - 0.05 || volume < 0.05)) return null;
        return { playing: both.length, volumes, flowing: both.filter(flowing).length, left: outgoing.duration - outgoing.currentTime, title: title(), filters } satisfies Overlap;
      },
      30_000,
    );
    report("overlap", overlap);
    const after = await until(
      "the second song alone",
      () => {
        const alone = sounding();
        if (alone.length !== 1 || level(alone[0]) < params.volume - 0.0005) return null;
        return {
          title: title(),
          volume: level(alone[0]),
          elementVolume: alone[0].volume,
          position: alone[0].currentTime,
          loaded: elements.filter((audio) => audio.hasAttribute("src")).length,
        };
      },
      30_000,
    );
    report("done", after);
  };
  return run();
}

let host: RunningHost | undefined;
afterEach(async () => {
  await host?.stop();
  host = undefined;
});

describe.skipIf(!canRunHost)("desktop host crossfade", () => {
  it("plays both local songs at once in the last 3 s of the first, then the second alone", async () => {
    host = await launchHost(async (home) => {
      const songs = [
        { path: join(home, "淡出 甲.wav"), title: "淡出之歌", album: "专辑甲" },
        { path: join(home, "淡入 乙.wav"), title: "淡入之歌", album: "专辑乙" },
      ];
      await writeFile(songs[0].path, sineWav(SECONDS, 16_000, 440));
      await writeFile(songs[1].path, sineWav(SECONDS, 16_000, 660));
      return inMainWindow(crossfadeScript, { songs, seconds: SECONDS, crossfade: CROSSFADE, volume: VOLUME });
    }, HEADLESS_AUDIO_ENV);
    await host.waitServingClicks("done", 60_000);
    const log = host.output();
    const overlap = host.reports.get("overlap") as Overlap;
    const done = host.reports.get("done") as { title: string; volume: number; elementVolume: number; position: number; loaded: number };
    expect(host.reports.get("playing"), log).toBe("淡出之歌");
    expect(overlap.playing, log).toBe(2);
    expect(overlap.flowing, log).toBe(2);
    expect(overlap.left, log).toBeLessThanOrEqual(CROSSFADE + 0.3);
    expect(overlap.title, log).toBe("淡入之歌");
    // Each element through its own equaliser.
    expect(overlap.filters, log).toBe(20);
    // Equal power: the two levels' squares add up to one.
    const [a, b] = overlap.volumes.map((volume) => volume / VOLUME);
    expect(a * a + b * b, log).toBeCloseTo(1, 1);
    expect(done.title, log).toBe("淡入之歌");
    // The volume applies once: in the graph, the element at full volume.
    expect(done.volume, log).toBeCloseTo(VOLUME, 2);
    expect(done.elementVolume, log).toBe(1);
    expect(done.loaded, log).toBe(1);
    expect(done.position, log).toBeGreaterThanOrEqual(CROSSFADE - 0.5);
  }, 90_000);
});
