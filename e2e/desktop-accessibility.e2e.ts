// The desktop host as a screen reader sees it: the host runs with the
// accessibility bridge on, under the test run's X display and a private
// session bus, and a pyatspi script (Debian's python3-pyatspi) reads the
// tree that WebKitGTK publishes over AT-SPI:
// - the player bar's buttons and its progress slider by their Chinese names;
// - after the song changes, the polite announcement "正在播放：{title} - {singer}".
//
// The queue is two local WAV files written into the player's stored queue
// before the app's scripts run; the page's own script moves to the next song.
import { execFile } from "node:child_process";
import { existsSync } from "node:fs";
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { promisify } from "node:util";
import { afterEach, describe, expect, it } from "vitest";
import { canRunHost, HEADLESS_AUDIO_ENV, launchHost, sineWav, startBus, type RunningHost } from "./support/host";
import { inMainWindow, type PageKit } from "./support/page";

const run = promisify(execFile);
const PYTHON = "/usr/bin/python3";
const canReadTree = canRunHost && existsSync("/usr/lib/python3/dist-packages/pyatspi");

interface Params {
  songs: { path: string; title: string }[];
}

/** Runs inside the main window's document, from its start. */
function queueScript(page: PageKit, params: Params) {
  const { report, until } = page;
  page.queueLocalSongs(params.songs);
  const start = async () => {
    const bar = await until("player bar", () => document.querySelector(".player-bar"));
    await until("first title", () => bar.querySelector(".player-title")?.textContent === params.songs[0].title);
    bar.querySelector<HTMLButtonElement>('button[aria-label="下一曲"]')!.click();
    await until("second title", () => bar.querySelector(".player-title")?.textContent === params.songs[1].title);
    report("advanced", params.songs[1].title);
  };
  return start();
}

/**
 * Reads the AT-SPI tree of the app until it shows the wanted names and the
 * announcement, or 30 s pass; prints what it found as JSON.
 */
const TREE_SCRIPT = `
import json, sys, time
import pyatspi

wanted = json.loads(sys.argv[1])
announcement = sys.argv[2]

def walk(node, depth, found):
    try:
        role = node.getRoleName()
        name = node.name or ""
    except Exception:
        return
    text = ""
    try:
        t = node.queryText()
        text = t.getText(0, t.characterCount)
    except Exception:
        pass
    found["names"].append([role, name])
    if announcement in text or announcement in name:
        found["announced"] = True
    if depth < 80:
        for i in range(node.childCount):
            try:
                walk(node.getChildAtIndex(i), depth + 1, found)
            except Exception:
                pass

end = time.time() + 30
while True:
    found = {"names": [], "announced": False}
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        walk(desktop.getChildAtIndex(i), 0, found)
    names = set(tuple(entry) for entry in found["names"])
    done = found["announced"] and all(tuple(entry) in names for entry in wanted)
    if done or time.time() > end:
        print(json.dumps({"announced": found["announced"], "missing": [e for e in wanted if tuple(e) not in names]}, ensure_ascii=False))
        break
    time.sleep(0.2)
`;

let host: RunningHost | undefined;
let bus: { address: string; stop(): void } | undefined;

afterEach(async () => {
  await host?.stop();
  bus?.stop();
  host = undefined;
  bus = undefined;
});

describe.skipIf(!canReadTree)("desktop host over AT-SPI", () => {
  it("names the player bar's controls in Chinese and announces the new song", async () => {
    bus = await startBus();
    // The accessibility bridge on: the other host tests switch it off.
    const env = { ...HEADLESS_AUDIO_ENV, DBUS_SESSION_BUS_ADDRESS: bus.address, NO_AT_BRIDGE: undefined, GTK_A11Y: undefined };
    host = await launchHost(async (home) => {
      const songs = [
        { path: join(home, "第一首.wav"), title: "第一首歌" },
        { path: join(home, "第二首.wav"), title: "第二首歌" },
      ];
      for (const song of songs) await writeFile(song.path, sineWav(30));
      return inMainWindow(queueScript, { songs });
    }, env);
    expect(await host.waitFor("advanced", 60_000)).toBe("第二首歌");

    const wanted = [
      ["push button", "上一曲"],
      ["push button", "播放/暂停"],
      ["push button", "下一曲"],
      ["push button", "音量"],
      ["push button", "打开沉浸播放页"],
      ["toggle button", "播放队列"],
      ["toggle button", "桌面歌词"],
      ["slider", "播放进度"],
    ];
    const { stdout } = await run(PYTHON, ["-c", TREE_SCRIPT, JSON.stringify(wanted), "正在播放：第二首歌 - 测试歌手"], {
      env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address },
      timeout: 60_000,
    });
    expect(JSON.parse(stdout.trim().split("\n").pop()!)).toEqual({ announced: true, missing: [] });
  }, 120_000);
});
