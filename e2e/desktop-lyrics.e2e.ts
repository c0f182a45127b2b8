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
import { canReadScreen, screenshot } from "./support/screen";
import { startService, type RunningService } from "./support/stack";
import { demoAccount, type Account } from "./support/desktop";
import { inEveryWindow, type PageKit } from "./support/page";

const run = promisify(execFile);

interface Params extends Account {
  mode: "journey" | "restart";
  songTitle: string;
}

/** Runs inside every document of the host, from its start. */
function lyricsScript(page: PageKit, params: Params, label: string) {
  const { report, sleep, until } = page;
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
      await page.signIn(params);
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
    return params.mode === "journey" ? journey() : restart();
  }

  if (label === "desktop-lyrics") {
    const watch = async () => {
      const line = await until("lyric line", () => {
        const text = document.querySelector(".desktop-lyrics-line")?.textContent;
        return text && text !== "暂无播放内容" ? text : null;
      });
      report("lyricsLine", line);
      report("lineBox", center(document.querySelector(".desktop-lyrics-line")!));
      // Every turn to interactive, numbered, with where the buttons are then.
      let turns = 0;
      let wasInteractive = false;
      const button = (name: string) => center(document.querySelector(`.desktop-lyrics-tool[aria-label="${name}"]`)!);
      setInterval(() => {
        const interactive = Boolean(document.querySelector(".desktop-lyrics.is-interactive"));
        if (interactive && !wasInteractive) {
          turns += 1;
          report(`interactive-${turns}`, { next: button("下一曲"), close: button("关闭桌面歌词"), settings: button("桌面歌词设置") });
        }
        wasInteractive = interactive;
      }, 30);
      await until("aligned right", () => document.querySelector(".desktop-lyrics-row.align-right"), 90_000);
      await sleep(200);
      report("alignedRight", center(document.querySelector(".desktop-lyrics-line")!));
    };
    return watch();
  }

  if (label === "desktop-lyrics-settings") {
    // Numbered by the opening of the settings window in this run.
    const opening = Number(localStorage.getItem("sonwick-test-settings-openings") ?? "0") + 1;
    localStorage.setItem("sonwick-test-settings-openings", String(opening));
    const watch = async () => {
      const trigger = await until("align select", () => document.querySelector('.select-trigger[aria-label="桌面歌词对齐"]'));
      await sleep(100);
      report(`settings-${opening}`, { align: center(trigger) });
      const option = await until(
        "align options",
        () => [...document.querySelectorAll(".select-option")].find((item) => item.textContent === "右对齐"),
        60_000,
      );
      report(`settingsRight-${opening}`, center(option));
    };
    return watch();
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
  const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--name", `^${title}$`]).catch(() => ({ stdout: "" }));
  const id = stdout.trim().split("\n")[0];
  if (!id) return null;
  const shell = await run("xdotool", ["getwindowgeometry", "--shell", id]).then(
    (done) => done.stdout,
    () => null, // gone meanwhile
  );
  if (shell === null) return null;
  const value = (name: string) => Number(new RegExp(`^${name}=(-?\\d+)`, "m").exec(shell)?.[1] ?? 0);
  return { id, x: value("X"), y: value("Y"), width: value("WIDTH"), height: value("HEIGHT") };
}

interface Point {
  x: number;
  y: number;
}
type Buttons = Record<"next" | "close" | "settings", Point>;

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

/** Waits up to `ms` for the window titled `title` to show. */
async function waitForWindow(title: string, ms = 5000): Promise<Geometry | null> {
  const end = Date.now() + ms;
  for (;;) {
    const found = await findWindow(title);
    if (found || Date.now() > end) return found;
    await sleep(100);
  }
}

/** Waits up to `ms` for the window titled `title` to be gone; answers whether it went. */
async function waitForWindowGone(title: string, ms = 3000): Promise<boolean> {
  const end = Date.now() + ms;
  for (;;) {
    if (!(await findWindow(title))) return true;
    if (Date.now() > end) return false;
    await sleep(100);
  }
}

/** The root window's children as xwininfo lists them, topmost first. */
async function stackingOrder(): Promise<string[]> {
  const { stdout } = await run("xwininfo", ["-root", "-children"]);
  return stdout.split("\n").map((line) => line.trim().split(" ")[0]);
}

/**
 * The root window's child that holds the window with this decimal id: the
 * window itself, or the frame a window manager put around it.
 */
async function xid(id: string): Promise<string> {
  let current = `0x${Number(id).toString(16)}`;
  for (let depth = 0; depth < 8; depth += 1) {
    const { stdout } = await run("xwininfo", ["-id", current, "-tree"]);
    const root = /Root window id: (0x[0-9a-f]+)/.exec(stdout)?.[1];
    const parent = /Parent window id: (0x[0-9a-f]+)/.exec(stdout)?.[1];
    if (!parent || parent === root) return current;
    current = parent;
  }
  return current;
}

/**
 * The window paints nothing at these points (relative to it): its own
 * pixels there are fully transparent, so the screen shows what lies below.
 * Answers the alpha of `painted`, a point that should be painted.
 */
async function expectSeeThrough(window: Geometry, points: readonly Point[], painted?: Point): Promise<number | null> {
  if (!canReadScreen) return null;
  const own = await screenshot(window.id);
  const seen = points.map((point) => ({ ...point, ...own.pixel(point.x, point.y) }));
  expect(seen.filter((pixel) => pixel.a !== 0), JSON.stringify(seen)).toEqual([]);
  return painted ? own.pixel(painted.x, painted.y).a : null;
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
  const params: Params = { ...demoAccount(service), mode, songTitle: "清晨的风" };
  host = await launchHost(() => inEveryWindow(lyricsScript, params), HEADLESS_AUDIO_ENV);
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
    const stack = await stackingOrder();
    expect(stack).toContain(await xid(lyrics!.id));
    expect(stack.indexOf(await xid(lyrics!.id)), stack.join(" ")).toBeLessThan(stack.indexOf(await xid(main!.id)));

    expect(lyrics!.y).toBe(32);

    // Away from the text, a click reaches the main window below.
    const pressAt = { x: lyrics!.x + 20, y: lyrics!.y + Math.round(lyrics!.height / 2) };
    await sleep(500);

    // Around the text the window is see-through, with no dark edge or panel.
    const outside = [
      { x: 1, y: 1 },
      { x: 6, y: 6 },
      { x: lyrics!.width - 2, y: lyrics!.height - 2 },
    ];
    await expectSeeThrough(lyrics!, [...outside, { x: 20, y: Math.round(lyrics!.height / 2) }, { x: Math.round(lyrics!.width / 2), y: 2 }]);
    await clickAt(pressAt.x, pressAt.y);
    expect(await running.waitFor("mainPressed", 5000)).toEqual(pressAt);

    // Near the text, the window takes the pointer and shows its toolbar.
    const line = running.reports.get("lineBox") as { x: number; y: number };
    const lineAt = { x: lyrics!.x + line.x, y: lyrics!.y + line.y };
    await run("xdotool", ["mousemove", String(lineAt.x), String(lineAt.y)]);
    const buttons = (await running.waitFor("interactive-1", 5000)) as Buttons;
    // Interactive, the card shows its panel; around the card it stays see-through.
    // (The panel fades in: look again until it is opaque.)
    let panel: number | null = 0;
    for (let tries = 0; tries < 20 && panel !== null && panel < 255; tries += 1) {
      await sleep(150);
      panel = await expectSeeThrough(lyrics!, outside, { x: 20, y: Math.round(lyrics!.height / 2) });
    }
    if (panel !== null) expect(panel).toBe(255);

    // The gear opens the settings window below the pointer, above the lyrics window.
    const gear = { x: lyrics!.x + buttons.settings.x, y: lyrics!.y + buttons.settings.y };
    await clickAt(gear.x, gear.y);
    const settings = await waitForWindow("桌面歌词设置");
    expect(settings, running.output()).not.toBeNull();
    expect({ x: settings!.x, y: settings!.y }).toEqual({ x: Math.max(0, gear.x - 115), y: gear.y + 16 });
    expect({ width: settings!.width, height: settings!.height }).toEqual({ width: 196, height: 214 });
    const order = await stackingOrder();
    expect(order.indexOf(await xid(settings!.id)), order.join(" ")).toBeLessThan(order.indexOf(await xid(lyrics!.id)));
    const controls = (await running.waitFor("settings-1", 20_000)) as { align: { x: number; y: number } };
    // Still there once its document is up: neither focus nor the pointer closed it.
    await sleep(800);
    expect(await findWindow("桌面歌词设置"), running.output()).not.toBeNull();

    // A choice there reaches the lyrics window.
    await clickAt(settings!.x + controls.align.x, settings!.y + controls.align.y);
    const right = (await running.waitFor("settingsRight-1", 5000)) as { x: number; y: number };
    await clickAt(settings!.x + right.x, settings!.y + right.y);
    // The line now sits at the right.
    const rightLine = (await running.waitFor("alignedRight", 5000)) as Point;
    expect(rightLine.x).toBeGreaterThan(line.x);

    // The pointer leaves it and comes back in time: it stays; it leaves for good: it closes.
    const away = { x: settings!.x + settings!.width + 120, y: settings!.y + settings!.height + 120 };
    await run("xdotool", ["mousemove", String(away.x), String(away.y)]);
    await sleep(150);
    await run("xdotool", ["mousemove", String(settings!.x + 20), String(settings!.y + settings!.height - 20)]);
    await sleep(900);
    expect(await findWindow("桌面歌词设置"), running.output()).not.toBeNull();
    await run("xdotool", ["mousemove", String(away.x), String(away.y)]);
    expect(await waitForWindowGone("桌面歌词设置"), running.output()).toBe(true);

    // Opened again from the gear, it closes when another window takes the focus.
    await run("xdotool", ["mousemove", String(lyrics!.x + rightLine.x), String(lyrics!.y + rightLine.y)]);
    await running.waitFor("interactive-2", 5000);
    await clickAt(gear.x, gear.y);
    expect(await waitForWindow("桌面歌词设置"), running.output()).not.toBeNull();
    await running.waitFor("settings-2", 20_000);
    await sleep(800);
    expect(await findWindow("桌面歌词设置"), running.output()).not.toBeNull();
    await run("xdotool", ["windowfocus", main!.id]);
    expect(await waitForWindowGone("桌面歌词设置"), running.output()).toBe(true);

    await clickAt(lyrics!.x + buttons.next.x, lyrics!.y + buttons.next.y);
    expect(await running.waitFor("advancedTo", 5000)).not.toBe("清晨的风");

    await clickAt(lyrics!.x + buttons.close.x, lyrics!.y + buttons.close.y);
    await running.waitFor("flagOff", 5000);
    await sleep(500);
    expect(await findWindow("桌面歌词")).toBeNull();
  }, 120_000);

  it("opens the window at start when the flag is set, without running a command left from the earlier session", async () => {
    const running = await start("restart");
    expect(await running.waitFor("restartFlagLater", 30_000), running.output()).toBe("true");
    expect(running.reports.get("restartFlag")).toBe("true");
    const lyrics = await findWindow("桌面歌词");
    expect(lyrics).not.toBeNull();
    // Opened with the app, before anything else was painted: see-through all the same.
    await expectSeeThrough(lyrics!, [
      { x: 1, y: 1 },
      { x: 20, y: Math.round(lyrics!.height / 2) },
      { x: lyrics!.width - 2, y: lyrics!.height - 2 },
    ]);
  }, 60_000);
});
