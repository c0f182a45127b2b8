// Desktop lyrics in the real desktop host under the test run's X display,
// with a compositing manager (xcompmgr) that the test starts and stops.
//
// One script is injected into every document of the host; it branches on the
// window's label. In the main window it signs in, plays a song with lyrics and
// opens desktop lyrics from the player bar; in the lyrics window it reports
// the line it shows, whether it is interactive and where its buttons are. The
// test does the pointer work with xdotool, as a person would: a click away
// from the text must reach the main window below, the pointer near the text
// brings the toolbar, "下一曲" advances the main player and the close button
// turns the flag off in the main window.
import { execFile, spawn, type ChildProcess } from "node:child_process";
import { promisify } from "node:util";
import { afterEach, describe, expect, it } from "vitest";
import { canRunHost, HEADLESS_AUDIO_ENV, launchHost, type RunningHost } from "./support/host";
import { DEMO_PASSWORD, DEMO_PHONE, startService, type RunningService } from "./support/stack";

const run = promisify(execFile);

interface Params {
  mode: "journey" | "restart";
  serviceUrl: string;
  phone: string;
  password: string;
  songTitle: string;
}

/** Runs inside every document of the host, from its start. */
function lyricsScript(params: Params): void {
  const ipc = (window as unknown as { __SONWICK_IPC__?: { label: string } }).__SONWICK_IPC__;
  if (!ipc) return;
  const label = ipc.label;
  const report = (key: string, value: unknown) => console.log(`SONWICK-TEST ${JSON.stringify({ key, value })}`);
  const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));
  const until = async <T>(what: string, find: () => T | null | undefined | false, ms = 20_000): Promise<T> => {
    const end = Date.now() + ms;
    for (;;) {
      const found = find();
      if (found) return found;
      if (Date.now() > end) throw new Error(`${label}: timed out waiting for ${what}`);
      await sleep(50);
    }
  };
  const fill = (input: HTMLInputElement, value: string) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set?.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const center = (element: Element) => {
    const rect = element.getBoundingClientRect();
    return { x: Math.round(rect.left + rect.width / 2), y: Math.round(rect.top + rect.height / 2) };
  };

  if (label === "main") {
    if (!sessionStorage.getItem("sonwick-test-started")) {
      sessionStorage.setItem("sonwick-test-started", "1");
      localStorage.setItem("music.baseUrl", params.serviceUrl);
      // The lyrics window at the top of the screen lies over the main window.
      localStorage.setItem("music.settings.lyricPosition", "top");
      if (params.mode === "restart") {
        localStorage.setItem("music.player.preferences", JSON.stringify({ volume: 0.5, playMode: "list_loop", desktopLyricsOpen: true }));
        localStorage.setItem("music.desktopLyrics.command", JSON.stringify({ id: Date.now() - 60_000, command: "close" }));
      }
    }
    // Presses after the lyrics window opened: the ones that pass through it.
    let watchPresses = false;
    window.addEventListener("mousedown", (event) => {
      if (watchPresses) report("mainPressed", { x: event.screenX, y: event.screenY });
    }, true);
    const lyricsButton = () => document.querySelector<HTMLButtonElement>('.player-bar button[aria-label="桌面歌词"]');
    let clicks = 0;
    const realClick = (element: HTMLElement, count = 1) => {
      clicks += 1;
      report(`click-${clicks}`, { ...center(element), count });
    };

    const journey = async () => {
      fill(await until("phone field", () => document.querySelector<HTMLInputElement>('input[placeholder="请输入手机号"]')), params.phone);
      fill(await until("password field", () => document.querySelector<HTMLInputElement>('input[placeholder="请输入密码"]')), params.password);
      (await until("submit", () => document.querySelector<HTMLButtonElement>('button[type="submit"]'))).click();
      const row = await until("song row", () =>
        [...document.querySelectorAll<HTMLElement>(".library-song-row")].find((r) => r.textContent?.includes(params.songTitle)),
      );
      row.scrollIntoView({ block: "center" });
      await sleep(100);
      realClick(row, 2);
      const title = () => document.querySelector(".player-bar .player-title")?.textContent;
      await until("song playing", () => title() === params.songTitle);
      (await until("lyrics button", lyricsButton)).click();
      watchPresses = true;
      report("opened", true);
      await until("next song", () => title() !== params.songTitle, 40_000);
      report("advancedTo", title());
      await until("flag off", () => lyricsButton()?.getAttribute("aria-pressed") === "false", 40_000);
      report("flagOff", true);
    };
    const restart = async () => {
      await until("lyrics button", lyricsButton);
      report("restartFlag", lyricsButton()?.getAttribute("aria-pressed"));
      await sleep(1500);
      report("restartFlagLater", lyricsButton()?.getAttribute("aria-pressed"));
    };
    const start = () => void (params.mode === "journey" ? journey() : restart()).catch((error: unknown) => report("error", String(error)));
    if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
    else start();
    return;
  }

  if (label === "desktop-lyrics") {
    const watch = async () => {
      const line = await until("lyric line", () => {
        const text = document.querySelector(".desktop-lyrics-line")?.textContent;
        return text && text !== "暂无播放内容" ? text : null;
      });
      report("lyricsLine", line);
      report("lineBox", center(document.querySelector(".desktop-lyrics-line")!));
      await until("interactive", () => document.querySelector(".desktop-lyrics.is-interactive"), 60_000);
      const button = (name: string) => center(document.querySelector(`.desktop-lyrics-tool[aria-label="${name}"]`)!);
      report("interactive", { next: button("下一曲"), close: button("关闭桌面歌词") });
    };
    const start = () => void watch().catch((error: unknown) => report("error", String(error)));
    if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
    else start();
  }
}

interface Geometry {
  id: string;
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The X window titled exactly `title`, or null. */
async function findWindow(title: string): Promise<Geometry | null> {
  const { stdout } = await run("xdotool", ["search", "--name", `^${title}$`]).catch(() => ({ stdout: "" }));
  const id = stdout.trim().split("\n")[0];
  if (!id) return null;
  const { stdout: shell } = await run("xdotool", ["getwindowgeometry", "--shell", id]);
  const value = (name: string) => Number(new RegExp(`^${name}=(-?\\d+)`, "m").exec(shell)?.[1] ?? 0);
  return { id, x: value("X"), y: value("Y"), width: value("WIDTH"), height: value("HEIGHT") };
}

async function clickAt(x: number, y: number): Promise<void> {
  await run("xdotool", ["mousemove", String(x), String(y), "click", "1"]);
}

/** Gives the compositing manager a moment to take the screen. */
async function waitForCompositor(child: ChildProcess): Promise<void> {
  await new Promise((done) => setTimeout(done, 400));
  if (child.exitCode !== null) throw new Error(`xcompmgr exited with ${child.exitCode}`);
}

let service: RunningService | undefined;
let host: RunningHost | undefined;
let compositor: ChildProcess | undefined;

afterEach(async () => {
  await host?.stop();
  await service?.stop();
  if (compositor && compositor.exitCode === null) compositor.kill("SIGTERM");
  host = undefined;
  service = undefined;
  compositor = undefined;
});

async function start(mode: Params["mode"]): Promise<RunningHost> {
  compositor = spawn("xcompmgr", [], { stdio: "ignore" });
  await waitForCompositor(compositor);
  service = await startService();
  const params: Params = { mode, serviceUrl: service.url, phone: DEMO_PHONE, password: DEMO_PASSWORD, songTitle: "清晨的风" };
  host = await launchHost(() => `(${lyricsScript.toString()})(${JSON.stringify(params)});\n`, HEADLESS_AUDIO_ENV);
  return host;
}

describe.skipIf(!canRunHost)("desktop lyrics window", () => {
  it("floats the line above the main window, lets clicks through away from the text and drives the main player", async () => {
    const running = await start("journey");
    await running.waitServingClicks("opened", 60_000);
    expect(running.reports.get("lyricsLine") ?? (await running.waitFor("lyricsLine")), running.output()).toMatch(/清晨|阳光|河岸|烦恼/);

    // Placed at the top of the work area, over the main window, soon after it shows.
    let lyrics = await findWindow("桌面歌词");
    for (let i = 0; i < 50 && lyrics?.y !== 32; i += 1) {
      await new Promise((done) => setTimeout(done, 100));
      lyrics = await findWindow("桌面歌词");
    }
    const main = await findWindow("Sonwick");
    expect(lyrics, running.output()).not.toBeNull();
    const { stdout: props } = await run("xprop", ["-id", lyrics!.id, "_NET_WM_STATE", "_MOTIF_WM_HINTS"]);
    expect(props).toContain("_NET_WM_STATE_ABOVE");
    expect(props).toContain("_NET_WM_STATE_SKIP_TASKBAR");
    // Motif hints: flags 0x2 (decorations given), decorations 0.
    expect(props).toMatch(/_MOTIF_WM_HINTS\S* = 0x2, 0x0/);
    const { stdout: stack } = await run("xwininfo", ["-root", "-children"]);
    const order = stack.split("\n").map((line) => line.trim().split(" ")[0]);
    const indexOf = (id: string) => order.indexOf(`0x${Number(id).toString(16)}`);
    expect(indexOf(lyrics!.id)).toBeGreaterThanOrEqual(0);
    expect(indexOf(lyrics!.id), stack).toBeLessThan(indexOf(main!.id)); // listed top first

    expect(lyrics!.y).toBe(32);

    // Away from the text, a click reaches the main window below.
    const pressAt = { x: lyrics!.x + 20, y: lyrics!.y + Math.round(lyrics!.height / 2) };
    await new Promise((done) => setTimeout(done, 500));
    await clickAt(pressAt.x, pressAt.y);
    expect(await running.waitFor("mainPressed", 5000)).toEqual(pressAt);

    // Near the text, the window takes the pointer and shows its toolbar.
    const line = running.reports.get("lineBox") as { x: number; y: number };
    await run("xdotool", ["mousemove", String(lyrics!.x + line.x), String(lyrics!.y + line.y)]);
    const buttons = (await running.waitFor("interactive", 5000)) as Record<"next" | "close", { x: number; y: number }>;

    await clickAt(lyrics!.x + buttons.next.x, lyrics!.y + buttons.next.y);
    expect(await running.waitFor("advancedTo", 5000)).not.toBe("清晨的风");

    await clickAt(lyrics!.x + buttons.close.x, lyrics!.y + buttons.close.y);
    await running.waitFor("flagOff", 5000);
    await new Promise((done) => setTimeout(done, 500));
    expect(await findWindow("桌面歌词")).toBeNull();
  }, 120_000);

  it("opens the window at start when the flag is set, without running a command left from the earlier session", async () => {
    const running = await start("restart");
    expect(await running.waitFor("restartFlagLater", 30_000), running.output()).toBe("true");
    expect(running.reports.get("restartFlag")).toBe("true");
    expect(await findWindow("桌面歌词")).not.toBeNull();
  }, 60_000);
});
