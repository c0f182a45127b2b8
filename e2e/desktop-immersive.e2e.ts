// The immersive player and the skins page in the real desktop host: a local
// WAV song through the host's file address keeps playing and seeking once
// the spectrum connects the media element to Web Audio, and a theme chosen
// on the skins page holds after the app is started again.
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { canRunHost, HEADLESS_AUDIO_ENV, launchHost, sineWav, type RunningHost } from "./support/host";
import { inMainWindow, type PageKit } from "./support/page";

interface Params {
  mode: "spectrum" | "theme-set" | "theme-read";
  localPath: string;
  seekTo: number;
}

/** Runs inside the main window's document, from its start. */
function immersiveScript(page: PageKit, params: Params) {
  const { report, until, sleep } = page;
  let clicks = 0;
  const realClick = async (element: Element) => {
    const rect = element.getBoundingClientRect();
    clicks += 1;
    report(`click-${clicks}`, { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2, count: 1 });
    await sleep(400);
  };
  const button = (label: string, root: ParentNode = document) =>
    [...root.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.title === label || b.textContent?.trim() === label);

  if (params.mode === "spectrum" && !sessionStorage.getItem("sonwick-test-queued")) {
    sessionStorage.setItem("sonwick-test-queued", "1");
    const song = { id: `local:${params.localPath}`, sourceType: "local", title: "测试音频", singerName: "测试歌手", duration: 30, fileFormat: "wav", localPath: params.localPath };
    localStorage.setItem(
      "music.player.snapshot",
      JSON.stringify({ currentSong: song, queue: [song], currentIndex: 0, currentTime: 0, duration: 30, spaceId: 0, savedAt: Date.now() }),
    );
  }

  const run = async () => {
    if (params.mode === "theme-read") {
      await until("the shell", () => document.querySelector(".app-shell"));
      report("theme", { theme: document.documentElement.dataset.theme, background: getComputedStyle(document.body).backgroundColor });
      return;
    }
    if (params.mode === "theme-set") {
      (await until("skins entry", () => [...document.querySelectorAll<HTMLButtonElement>(".sidebar button")].find((b) => b.title.startsWith("皮肤管理")))).click();
      const card = await until("light card", () => button("浅色清爽"));
      card.click();
      await until("notice", () => document.querySelector(".skins-notice")?.textContent?.includes("已切换到「浅色清爽」"));
      report("theme", { theme: document.documentElement.dataset.theme, background: getComputedStyle(document.body).backgroundColor });
      return;
    }
    const bar = await until("player bar", () => document.querySelector(".player-bar"));
    const audio = await until("media element", () => document.querySelector<HTMLAudioElement>(".player-bar audio"));
    await until("local title", () => bar.querySelector(".player-title")?.textContent === "测试音频");
    await realClick(await until("play button", () => button("播放/暂停", bar)));
    await until("local playback", () => !audio.paused && audio.currentTime > 0.3, 15_000);
    await realClick(await until("open button", () => button("打开沉浸播放页", bar)));
    const overlay = await until("overlay", () => document.querySelector(".immersive-player"));
    const effects = await until("effects button", () => button("视觉效果", overlay));
    effects.focus();
    await sleep(400);
    await realClick(effects);
    const menu = await until("effects menu", () => overlay.querySelector('[role="menu"][aria-label="视觉效果"]'));
    await realClick(await until("spectrum item", () => button("频谱图", menu)));
    await until("spectrum canvas", () => overlay.querySelector('canvas[data-effect="spectrum"]'));
    await sleep(1500);
    const first = audio.currentTime;
    await sleep(1500);
    // The tallest bar, in device pixels above the canvas bottom: a silent
    // (for example cross-origin tainted) source leaves every bar at 2 px.
    const canvas = overlay.querySelector<HTMLCanvasElement>('canvas[data-effect="spectrum"]')!;
    const pixels = canvas.getContext("2d")!.getImageData(0, 0, canvas.width, canvas.height).data;
    let top = canvas.height;
    for (let i = 3; i < pixels.length; i += 4) {
      if (pixels[i] > 0) {
        top = Math.floor((i - 3) / 4 / canvas.width);
        break;
      }
    }
    report("advance", { first, second: audio.currentTime, paused: audio.paused, tallest: canvas.height - top, height: canvas.height });

    const seeked = new Promise<void>((done) => audio.addEventListener("seeked", () => done(), { once: true }));
    const slider = overlay.querySelector<HTMLInputElement>('input[aria-label="播放进度"]')!;
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set?.call(slider, String(params.seekTo));
    slider.dispatchEvent(new Event("input", { bubbles: true }));
    await Promise.race([seeked, sleep(10_000)]);
    const landed = audio.currentTime;
    await sleep(1500);
    report("seek", { landed, later: audio.currentTime, paused: audio.paused });
  };
  return run();
}

const script = (params: Params) => inMainWindow(immersiveScript, params);
let hosts: RunningHost[] = [];
let folders: string[] = [];

afterEach(async () => {
  for (const host of hosts) await host.stop();
  for (const folder of folders) await rm(folder, { recursive: true, force: true });
  hosts = [];
  folders = [];
});

describe.skipIf(!canRunHost)("immersive player in the desktop host", () => {
  it("a local song keeps playing and seeking through the spectrum's audio graph", async () => {
    const host = await launchHost(async (home) => {
      const localPath = join(home, "测试 音频.wav");
      await writeFile(localPath, sineWav(30));
      return script({ mode: "spectrum", localPath, seekTo: 20 });
    }, HEADLESS_AUDIO_ENV);
    hosts.push(host);
    const advance = (await host.waitServingClicks("advance")) as { first: number; second: number; paused: boolean; tallest: number; height: number };
    expect(advance.paused).toBe(false);
    expect(advance.tallest).toBeGreaterThan(advance.height * 0.25);
    expect(advance.second - advance.first).toBeGreaterThan(1);
    const seek = (await host.waitServingClicks("seek")) as { landed: number; later: number; paused: boolean };
    expect(seek.landed).toBeGreaterThanOrEqual(19.5);
    expect(seek.later).toBeGreaterThan(seek.landed + 0.5);
    expect(seek.paused).toBe(false);
  });

  it("a theme chosen on the skins page colours the whole window and holds after a restart", async () => {
    const profile = await mkdtemp(join(tmpdir(), "sonwick-e2e-profile-"));
    folders.push(profile);
    const env = {
      XDG_DATA_HOME: join(profile, "data"),
      XDG_CACHE_HOME: join(profile, "cache"),
      XDG_CONFIG_HOME: join(profile, "config"),
    };
    const first = await launchHost(() => script({ mode: "theme-set", localPath: "", seekTo: 0 }), env);
    hosts.push(first);
    expect(await first.waitFor("theme")).toEqual({ theme: "light", background: "rgb(244, 246, 249)" });
    // Local storage reaches the disk a moment after the write; stopping is a SIGKILL.
    await first.waitUntilStored({ "music.theme": (value) => value === "light" });
    await first.stop();
    hosts = [];

    const second = await launchHost(() => script({ mode: "theme-read", localPath: "", seekTo: 0 }), env);
    hosts.push(second);
    expect(await second.waitFor("theme")).toEqual({ theme: "light", background: "rgb(244, 246, 249)" });
  });
});
