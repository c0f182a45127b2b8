// The desktop's media controls and single instance, in the real desktop host
// under the test run's X display and a private session bus:
// - while a local song plays, `playerctl` reads its title from the host's
//   MPRIS player and `next` moves the player to the next song of the queue;
// - a second start of the app asks the first to bring its window to the
//   front and ends at once;
// - without a session bus the app still starts.
//
// The queue is two local WAV files, written into the player's stored queue
// before the app's scripts run; playback starts with a real click on the
// player bar's play button (a user gesture, which WebKit requires).
import { execFile, spawn, type ChildProcess } from "node:child_process";
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { promisify } from "node:util";
import { afterEach, describe, expect, it } from "vitest";
import { canRunHost, HEADLESS_AUDIO_ENV, hostBinary, launchHost, sineWav, startBus, type RunningHost } from "./support/host";
import { inMainWindow, type PageKit } from "./support/page";
import { startTray, type Tray } from "./support/status-notifier";

const run = promisify(execFile);

interface Params {
  songs: { path: string; title: string }[];
}

/** Runs inside the main window's document, from its start. */
function mediaScript(page: PageKit, params: Params) {
  const { report, until } = page;
  page.queueLocalSongs(params.songs);
  const run = async () => {
    const bar = await until("player bar", () => document.querySelector(".player-bar"));
    await until("first title", () => bar.querySelector(".player-title")?.textContent === params.songs[0].title);
    const play = await until("play button", () => bar.querySelector<HTMLButtonElement>('button[aria-label="播放/暂停"]'));
    const rect = play.getBoundingClientRect();
    report("click-1", { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 });
    const audio = await until("media element", () => document.querySelector<HTMLAudioElement>(".player-bar audio"));
    await until("playback", () => !audio.paused && audio.currentTime > 0.2);
    report("playing", true);
    // The title the player bar shows, whenever the test asks.
    setInterval(() => report(`title-${Date.now() >> 10}`, bar.querySelector(".player-title")?.textContent), 1024);
    await until("second title", () => bar.querySelector(".player-title")?.textContent === params.songs[1].title, 30_000);
    report("advanced", bar.querySelector(".player-title")?.textContent);
  };
  return run();
}

async function until<T>(what: string, find: () => Promise<T | null>, ms = 15_000): Promise<T> {
  const end = Date.now() + ms;
  let last: unknown = null;
  for (;;) {
    try {
      const found = await find();
      if (found !== null) return found;
    } catch (error) {
      last = error;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}: ${String(last)}`);
    await new Promise((done) => setTimeout(done, 200));
  }
}

let host: RunningHost | undefined;
let bus: { address: string; stop(): void } | undefined;
let tray: Tray | undefined;

afterEach(async () => {
  await host?.stop();
  tray?.close();
  bus?.stop();
  host = undefined;
  tray = undefined;
  bus = undefined;
});

/** Starts the host on the bus with two local songs queued and waits until the first plays. */
async function launchPlaying(busAddress: string): Promise<RunningHost> {
  const env = { ...HEADLESS_AUDIO_ENV, DBUS_SESSION_BUS_ADDRESS: busAddress };
  const running = await launchHost(async (home) => {
    const songs = [
      { path: join(home, "第一首.wav"), title: "第一首歌" },
      { path: join(home, "第二首.wav"), title: "第二首歌" },
    ];
    for (const song of songs) await writeFile(song.path, sineWav(30));
    return inMainWindow(mediaScript, { songs });
  }, env);
  await running.waitServingClicks("playing", 60_000);
  return running;
}

describe.skipIf(!canRunHost)("desktop host: media controls and single instance", () => {
  it("publishes the playing song over MPRIS and follows next from playerctl", async () => {
    bus = await startBus();
    const env = { ...HEADLESS_AUDIO_ENV, DBUS_SESSION_BUS_ADDRESS: bus.address };
    host = await launchPlaying(bus.address);

    const playerctl = (...args: string[]) => run("playerctl", ["--player=sonwick", ...args], { env: { ...process.env, ...env } });
    const title = await until("the MPRIS title", async () => {
      const { stdout } = await playerctl("metadata", "title");
      return stdout.trim() === "第一首歌" ? stdout.trim() : null;
    });
    expect(title).toBe("第一首歌");
    expect((await playerctl("metadata", "artist")).stdout.trim()).toBe("测试歌手");
    expect((await playerctl("status")).stdout.trim()).toBe("Playing");
    expect(Number((await playerctl("metadata", "mpris:length")).stdout.trim())).toBe(30_000_000);

    await playerctl("next");
    expect(await host.waitFor("advanced", 20_000)).toBe("第二首歌");
    const next = await until("the next MPRIS title", async () => {
      const { stdout } = await playerctl("metadata", "title");
      return stdout.trim() === "第二首歌" ? stdout.trim() : null;
    });
    expect(next).toBe("第二首歌");

    await playerctl("pause");
    await until("paused", async () => ((await playerctl("status")).stdout.trim() === "Paused" ? true : null));
  }, 120_000);

  it("shows a tray item on the session bus, titled with the song, whose \"下一曲\" moves the player", async () => {
    bus = await startBus();
    const shown = await startTray(bus.address);
    tray = shown;
    host = await launchPlaying(bus.address);
    const item = await until("the tray item", async () => shown.items()[0] ?? null);
    expect(await shown.itemProperty(item, "Id")).toBe("sonwick");
    const title = await until("the song in the tray item's title", async () => {
      const value = await shown.itemProperty(item, "Title");
      return value === "Sonwick · 第一首歌 - 测试歌手" ? value : null;
    });
    expect(title).toBe("Sonwick · 第一首歌 - 测试歌手");
    await shown.click(item, "下一曲");
    expect(await host.waitFor("advanced", 20_000)).toBe("第二首歌");
  }, 120_000);

  it("with 最小化到托盘 the close button hides the window to the tray, and 显示主窗口 brings it back", async () => {
    bus = await startBus();
    const shown = await startTray(bus.address);
    tray = shown;
    host = await launchHost(
      () =>
        inMainWindow(async ({ report, until: waitFor }) => {
          localStorage.setItem("music.closeBehavior", "tray");
          const ipc = (window as unknown as { __SONWICK_IPC__: { invoke(command: string): Promise<unknown> } }).__SONWICK_IPC__;
          // The tray takes the item a moment after the start.
          await waitFor("the tray", async () => (await ipc.invoke("tray_available")) === true);
          const close = await waitFor("the close button", () => document.querySelector<HTMLButtonElement>('.top-bar button[aria-label="关闭"]'));
          close.click();
          report("closed", true);
        }, {}),
      { DBUS_SESSION_BUS_ADDRESS: bus.address },
    );
    const running = host;
    const { stdout: ids } = await until("the main window", async () => {
      const found = await run("xdotool", ["search", "--onlyvisible", "--pid", String(running.pid), "--classname", "com.ardenvale.musicplayer"]);
      return found.stdout.trim() ? found : null;
    });
    const windowId = ids.trim().split("\n")[0];
    const mapState = async () => (await run("xwininfo", ["-id", windowId])).stdout.match(/Map State: (\w+)/)?.[1];
    await host.waitFor("closed", 60_000);
    await until("the window hidden", async () => ((await mapState()) === "IsUnMapped" ? true : null));
    const item = await until("the tray item", async () => shown.items()[0] ?? null);
    await shown.click(item, "显示主窗口");
    await until("the window shown again", async () => ((await mapState()) === "IsViewable" ? true : null));
  }, 90_000);

  it("a second start brings the running window back and ends at once", async () => {
    bus = await startBus();
    const env = { DBUS_SESSION_BUS_ADDRESS: bus.address };
    host = await launchHost(() => "", env);
    const running = host;
    // This host's own window: a host of an earlier test may still be ending.
    const { stdout: ids } = await until("the main window", async () => {
      const found = await run("xdotool", ["search", "--onlyvisible", "--pid", String(running.pid), "--classname", "com.ardenvale.musicplayer"]);
      return found.stdout.trim() ? found : null;
    });
    const windowId = ids.trim().split("\n")[0];
    // Hidden the way a window manager hides a minimised window.
    await run("xdotool", ["windowunmap", "--sync", windowId]);
    const mapState = async () => (await run("xwininfo", ["-id", windowId])).stdout.match(/Map State: (\w+)/)?.[1];
    expect(await mapState()).toBe("IsUnMapped");

    const started = Date.now();
    const second = await run(hostBinary, [], {
      env: {
        ...process.env,
        ...env,
        NO_AT_BRIDGE: "1",
        XDG_DATA_HOME: join(running.home, "data"),
        XDG_CACHE_HOME: join(running.home, "cache"),
        XDG_CONFIG_HOME: join(running.home, "config"),
      },
      timeout: 10_000,
    });
    expect(Date.now() - started).toBeLessThan(10_000);
    expect(second.stderr).toContain("already running");
    await until("the window shown again", async () => ((await mapState()) === "IsViewable" ? true : null));
  }, 60_000);

  it("starts without a session bus", async () => {
    host = await launchHost(() => "", { DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/sonwick-no-bus" });
    const pid = String(host.pid);
    const { stdout } = await until("the main window", async () => {
      const found = await run("xdotool", ["search", "--onlyvisible", "--pid", pid, "--classname", "com.ardenvale.musicplayer"]);
      return found.stdout.trim() ? found : null;
    });
    expect(stdout.trim()).not.toBe("");
  }, 60_000);
});
