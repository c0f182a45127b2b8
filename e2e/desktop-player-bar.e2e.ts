// The player bar at the host's smallest window (980 × 680), in the real
// desktop host: with a cloud song current (so that every control is shown:
// favourite and download too) and the sidebar open, every control of the bar
// lies inside the window, is not covered by anything and answers a real
// click; the title gives way before any control does.
//
// SONWICK_SHOTS=<folder> also saves the window as <folder>/player-bar-980x680.xwd.
import { execFile } from "node:child_process";
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { promisify } from "node:util";
import { afterEach, describe, expect, it } from "vitest";
import { canRunHost, HEADLESS_AUDIO_ENV, launchHost, type RunningHost } from "./support/host";

const run = promisify(execFile);
let host: RunningHost | undefined;

afterEach(async () => {
  await host?.stop();
  host = undefined;
});

interface Control {
  label: string;
  inside: boolean;
  uncovered: boolean;
  width: number;
}

/** Runs in the main window from its start. */
function barScript(): void {
  const ipc = (window as unknown as { __SONWICK_IPC__?: { label: string; invoke(c: string, a?: object): Promise<unknown> } }).__SONWICK_IPC__;
  if (!ipc || ipc.label !== "main") return;
  const report = (key: string, value: unknown) => console.log(`SONWICK-TEST ${JSON.stringify({ key, value })}`);
  const song = {
    id: 7,
    sourceType: "cloud",
    title: "一首名字非常非常长的歌曲，长到在最小的窗口里放不下它的全部文字",
    singerName: "一位名字也很长的歌手和他的乐队",
    duration: 245,
  };
  localStorage.setItem(
    "music.player.snapshot",
    JSON.stringify({ currentSong: song, queue: [song], currentIndex: 0, currentTime: 61, duration: 245, spaceId: 0, savedAt: 1 }),
  );
  localStorage.removeItem("music.sidebarCollapsed");
  const until = async <T,>(what: string, find: () => T | null | undefined | false, ms = 30_000): Promise<T> => {
    const end = Date.now() + ms;
    for (;;) {
      const found = find();
      if (found) return found;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await new Promise((done) => setTimeout(done, 50));
    }
  };
  void (async () => {
    try {
      const bar = await until("the player bar", () => document.querySelector<HTMLElement>("footer.player-bar"));
      await until("the cloud controls", () => bar.querySelector('button[aria-label="下载"]'));
      await ipc.invoke("window:set_size", { width: 980, height: 680 });
      await until("the smallest size", () => window.innerWidth === 980 && window.innerHeight === 680);
      await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      const box = bar.getBoundingClientRect();
      const controls = [...bar.querySelectorAll<HTMLElement>("button, input[type=range]")]
        .filter((element) => !element.closest(".immersive-player, .queue-panel, .player-popover"))
        .map((element): Control => {
          const rect = element.getBoundingClientRect();
          const x = rect.left + rect.width / 2;
          const y = rect.top + rect.height / 2;
          const hit = document.elementFromPoint(x, y);
          return {
            label: element.getAttribute("aria-label") ?? element.textContent ?? "",
            inside: rect.width > 0 && rect.left >= box.left && rect.right <= box.right && rect.right <= window.innerWidth,
            uncovered: !!hit && (hit === element || element.contains(hit)),
            width: Math.round(rect.width),
          };
        });
      const queue = bar.querySelector<HTMLElement>('button[aria-label="播放队列"]')!.getBoundingClientRect();
      report("controls", controls);
      report("click-1", { x: queue.left + queue.width / 2, y: queue.top + queue.height / 2 });
      await until("the queue panel", () => document.querySelector(".queue-panel"));
      document.querySelector<HTMLElement>('button[aria-label="关闭播放队列"]')?.click();
      await until("the queue panel to close", () => !document.querySelector(".queue-panel"));
      report("done", true);
    } catch (error) {
      report("error", String(error));
    }
  })();
}

describe.runIf(canRunHost)("the player bar at the smallest window", () => {
  it("keeps every control inside the window, uncovered and clickable", async () => {
    host = await launchHost(() => `(${barScript.toString()})();`, HEADLESS_AUDIO_ENV);
    const controls = (await host.waitServingClicks("controls", 60_000)) as Control[];
    const labels = controls.map((control) => control.label);
    expect(labels).toEqual(
      expect.arrayContaining(["打开沉浸播放页", "上一曲", "播放/暂停", "下一曲", "音量", "播放进度", "收藏", "下载", "桌面歌词", "播放队列"]),
    );
    for (const control of controls) {
      expect(control, control.label).toMatchObject({ inside: true, uncovered: true });
    }
    expect(controls.find((control) => control.label === "播放进度")?.width).toBeGreaterThanOrEqual(120);
    expect(await host.waitServingClicks("done", 30_000)).toBe(true);
    const folder = process.env.SONWICK_SHOTS;
    if (folder) {
      const { stdout: ids } = await run("xdotool", ["search", "--onlyvisible", "--pid", String(host.pid)]);
      const { stdout } = await run("xwd", ["-silent", "-id", ids.trim().split("\n")[0]], { encoding: "buffer", maxBuffer: 64 << 20 });
      await writeFile(join(folder, "player-bar-980x680.xwd"), stdout);
    }
  });
});
