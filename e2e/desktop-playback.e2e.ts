// Playback in the real desktop host under the test run's X display: a cloud
// song from the library of the reference service (streamed through the
// host), and a local WAV file
// through the host's file address (with a byte-range request and a seek).
//
// The local song reaches the player the way a user's queue does after a
// restart: the injected script writes the player's stored queue
// ("music.player.snapshot") before the app's own scripts run, holding one
// local song with its path. After sign-in the player bar shows it and its
// play button plays it through the product's audio output, which turns the
// path into the host's file address with `convertFileSrc`. The seek goes
// through the player bar's progress slider.
//
// Audio output without a sound device: see HEADLESS_AUDIO_ENV in
// support/host.ts.
import { join } from "node:path";
import { writeFile } from "node:fs/promises";
import { afterEach, describe, expect, it } from "vitest";
import { canRunHost, HEADLESS_AUDIO_ENV, sineWav, type RunningHost } from "./support/host";
import { demoAccount, desktopRun, type Account } from "./support/desktop";
import type { PageKit } from "./support/page";

// The local path an address of the host's file server names: its second
// segment is the path's UTF-8 bytes in unpadded base64url.
function addressedPath(address: string): string {
  const segment = new URL(address).pathname.split("/")[2] ?? "";
  return Buffer.from(segment, "base64url").toString("utf8");
}

const LOCAL_SECONDS = 30;
const SEEK_TO = 20;

interface Params extends Account {
  /** Which journey the script drives. */
  mode: "cloud" | "local";
  localPath: string;
  localSeconds: number;
  seekTo: number;
  cloudTitle: string;
}

/** Runs inside the main window's document, from its start. */
function playbackScript(page: PageKit, params: Params) {
  const { report, until, sleep, fill } = page;
  localStorage.setItem("music.baseUrl", params.serviceUrl);
  if (params.mode === "local" && !sessionStorage.getItem("sonwick-test-queued")) {
    sessionStorage.setItem("sonwick-test-queued", "1");
    const song = {
      id: `local:${params.localPath}`,
      sourceType: "local",
      title: "测试音频",
      singerName: "测试歌手",
      duration: params.localSeconds,
      fileFormat: "wav",
      localPath: params.localPath,
    };
    localStorage.setItem(
      "music.player.snapshot",
      JSON.stringify({ currentSong: song, queue: [song], currentIndex: 0, currentTime: 0, duration: params.localSeconds, spaceId: 0, savedAt: Date.now() }),
    );
  }

  /**
   * Asks the test for real pointer clicks at the element's centre (a user
   * gesture, which WebKit requires before audible playback).
   */
  let clicks = 0;
  const realClick = async (element: HTMLElement, count = 1) => {
    element.scrollIntoView({ block: "center" });
    await sleep(100);
    const rect = element.getBoundingClientRect();
    clicks += 1;
    const key = `click-${clicks}`;
    report(key, { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2, count });
  };
  const audioElement = () => document.querySelector<HTMLAudioElement>(".player-bar audio");
  const state = async (audio: HTMLAudioElement) => ({
    play: audio.paused && audio.readyState > 0 ? await audio.play().then(() => "ok", (e: Error) => `${e.name}: ${e.message}`) : "",
    src: audio.src.slice(0, 80),
    currentTime: audio.currentTime,
    paused: audio.paused,
    readyState: audio.readyState,
    error: audio.error ? `${audio.error.code} ${audio.error.message}` : null,
  });
  /** The element's position now and a second later, while it keeps playing. */
  const advance = async (audio: HTMLAudioElement) => {
    const first = audio.currentTime;
    await sleep(1200);
    return { first, second: audio.currentTime, paused: audio.paused };
  };

  const run = async () => {
    await page.signIn(params);
    await until("library", () => document.querySelector(".library-page .library-song-row"));
    report("signedIn", true);

    const bar = await until("player bar", () => document.querySelector(".player-bar"));
    const audio = await until("media element", audioElement);

    if (params.mode === "cloud") {
      // A cloud song from the library: a double click on its row.
      const row = await until("cloud row", () =>
        [...document.querySelectorAll<HTMLElement>(".library-song-row")].find((r) => r.textContent?.includes(params.cloudTitle)),
      );
      await realClick(row, 2);
      await until("cloud title", () => bar.querySelector(".player-title")?.textContent === params.cloudTitle);
      try {
        await until("cloud playback", () => audio.src.includes("/streams/") && !audio.paused && audio.currentTime > 0.3, 20_000);
      } catch (error) {
        report("cloudState", await state(audio));
        throw error;
      }
      report("cloudSrc", audio.src.replace(/streams\/.*/, "streams/"));
      report("cloudAdvance", await advance(audio));
      report("done", true);
      return;
    }

    // The restored local song, played from the player bar.
    const title = await until("local title", () => {
      const text = bar.querySelector(".player-title")?.textContent;
      return text === "测试音频" ? text : null;
    });
    report("localQueued", title);
    await realClick(await until("play button", () => bar.querySelector<HTMLButtonElement>('button[aria-label="播放/暂停"]')));
    try {
      await until("local playback", () => !audio.paused && audio.currentTime > 0.3, 15_000);
    } catch (error) {
      report("localState", await state(audio));
      throw error;
    }
    report("localSrc", audio.currentSrc);
    report("localAdvance", await advance(audio));

    // The address the element plays answers byte ranges.
    try {
      const ranged = await fetch(audio.currentSrc, { headers: { Range: "bytes=100-199" } });
      const body = await ranged.arrayBuffer();
      report("range", {
        status: ranged.status,
        contentRange: ranged.headers.get("Content-Range"),
        length: body.byteLength,
      });
    } catch (error) {
      report("range", String(error));
    }

    // Seek with the player bar's progress slider.
    const slider = await until("progress slider", () => bar.querySelector<HTMLInputElement>('input[aria-label="播放进度"]'));
    const seeked = new Promise<void>((done) => audio.addEventListener("seeked", () => done(), { once: true }));
    fill(slider, String(params.seekTo));
    await Promise.race([seeked, sleep(10_000)]);
    report("seekLanded", audio.currentTime);
    report("seekAdvance", await advance(audio));
    report("done", true);
  };
  return run();
}

const run = desktopRun();
afterEach(() => run.stop());

/** Starts the service and the host with the script in the given mode; returns when the script is done. */
async function runJourney(mode: Params["mode"]): Promise<{ host: RunningHost; localPath: string; log: string }> {
  const params: Params = { ...demoAccount(await run.service()), mode, localPath: "", localSeconds: LOCAL_SECONDS, seekTo: SEEK_TO, cloudTitle: "远方" };
  const host = await run.host(playbackScript, params, HEADLESS_AUDIO_ENV, {
    prepare: async (home) => {
      params.localPath = join(home, "本地 测试 #1.wav");
      await writeFile(params.localPath, sineWav(LOCAL_SECONDS));
      return { localPath: params.localPath };
    },
  });
  await host.waitServingClicks("done", 60_000);
  return { host, localPath: params.localPath, log: host.output() };
}

interface Advance {
  first: number;
  second: number;
  paused: boolean;
}

describe.skipIf(!canRunHost)("desktop host playback", () => {
  it("plays a cloud song from the library: a double click, then the position advances", async () => {
    const { host: running, log } = await runJourney("cloud");
    // The host's stream address: no token of the session in it, no bytes in the page.
    expect(running.reports.get("cloudSrc"), log).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/streams\/$/);
    const cloud = running.reports.get("cloudAdvance") as Advance;
    expect(cloud.paused, log).toBe(false);
    expect(cloud.second - cloud.first, log).toBeGreaterThan(0.5);
  }, 90_000);

  it("plays a local file through the host's file address, which answers byte ranges, and seeks", async () => {
    const { host: running, localPath, log } = await runJourney("local");
    // The product's own address for the file: neither in memory nor inline, and naming the path.
    const src = String(running.reports.get("localSrc"));
    expect(src, log).not.toMatch(/^(blob|data):/);
    expect(addressedPath(src), log).toBe(localPath);
    const local = running.reports.get("localAdvance") as Advance;
    expect(local.paused, log).toBe(false);
    expect(local.second - local.first, log).toBeGreaterThan(0.5);

    expect(running.reports.get("range"), log).toEqual({
      status: 206,
      contentRange: `bytes 100-199/${44 + LOCAL_SECONDS * 16_000 * 2}`,
      length: 100,
    });

    const landed = running.reports.get("seekLanded") as number;
    expect(landed, log).toBeGreaterThanOrEqual(SEEK_TO - 0.1);
    expect(landed, log).toBeLessThan(SEEK_TO + 1.5);
    const afterSeek = running.reports.get("seekAdvance") as Advance;
    expect(afterSeek.paused, log).toBe(false);
    expect(afterSeek.first, log).toBeGreaterThanOrEqual(SEEK_TO - 0.1);
    expect(afterSeek.second - afterSeek.first, log).toBeGreaterThan(0.5);
  }, 90_000);
});
