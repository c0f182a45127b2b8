// Files dropped on the real desktop host's window from another application:
// a folder of two songs and a text file, dragged with the pointer from a
// small GTK window (build/cmake/host/sonwick_drag_source, standing in for a
// file manager) onto the main window. The two songs join the local library
// and the first plays ("已添加 2 首本地歌曲。"); the window stays on the app.
import { execFile, spawn, type ChildProcess } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdir, writeFile } from "node:fs/promises";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { afterEach, describe, expect, it } from "vitest";
import { canRunHost, HEADLESS_AUDIO_ENV, launchHost, sineWav, type RunningHost } from "./support/host";

const run = promisify(execFile);
const repoRoot = resolve(fileURLToPath(new URL("..", import.meta.url)));
const dragSource = resolve(repoRoot, process.env.SONWICK_DRAG_SOURCE_BIN ?? "build/cmake/host/sonwick_drag_source");

let host: RunningHost | undefined;
let source: ChildProcess | undefined;

afterEach(async () => {
  source?.kill("SIGKILL");
  source = undefined;
  await host?.stop();
  host = undefined;
});

/** Runs in the main window from its start. */
function dropScript(): void {
  const ipc = (window as unknown as { __SONWICK_IPC__?: { label: string } }).__SONWICK_IPC__;
  if (!ipc || ipc.label !== "main") return;
  const report = (key: string, value: unknown) => console.log(`SONWICK-TEST ${JSON.stringify({ key, value })}`);
  const until = async <T,>(what: string, find: () => T | null | undefined | false | Promise<T | null | undefined | false>, ms = 30_000): Promise<T> => {
    const end = Date.now() + ms;
    for (;;) {
      const found = await find();
      if (found) return found;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await new Promise((done) => setTimeout(done, 50));
    }
  };
  void (async () => {
    try {
      await until("the player bar", () => document.querySelector("footer.player-bar"));
      report("ready", true);
      const notice = await until("the notice", () => document.body.textContent?.match(/已添加 \d+ 首本地歌曲。/)?.[0]);
      const title = await until("the dropped song in the player bar", () => document.querySelector("footer.player-bar .player-title")?.textContent !== "未选择歌曲" && document.querySelector("footer.player-bar .player-title")?.textContent);
      // The songs of the local library as IndexedDB holds them (chunks of songs as JSON texts).
      const storedSongs = async (): Promise<{ localPath?: string }[]> => {
        if (!(await indexedDB.databases()).some((db) => db.name === "music-local-library")) return [];
        return new Promise((resolve, reject) => {
          const open = indexedDB.open("music-local-library");
          open.onerror = () => reject(open.error);
          open.onsuccess = () => {
            const db = open.result;
            if (!db.objectStoreNames.contains("chunks")) {
              db.close();
              resolve([]);
              return;
            }
            const request = db.transaction("chunks").objectStore("chunks").getAll();
            request.onsuccess = () => {
              db.close();
              resolve((request.result as string[]).flatMap((text) => JSON.parse(text) as { localPath?: string }[]));
            };
            request.onerror = () => reject(request.error);
          };
        });
      };
      let songs: { localPath?: string }[] = [];
      await until("the stored library", async () => (songs = await storedSongs()).length > 0);
      report("done", { notice, title, songs: songs.map((song) => song.localPath?.split("/").pop()), href: location.href });
    } catch (error) {
      report("error", String(error));
    }
  })();
}

describe.runIf(canRunHost && existsSync(dragSource))("files dropped on the desktop host", () => {
  it("add the dropped songs to the local library and play the first, the window staying on the app", async () => {
    let folder = "";
    let notes = "";
    host = await launchHost(async (home) => {
      folder = join(home, "拖入的专辑");
      await mkdir(folder, { recursive: true });
      await writeFile(join(folder, "01 第一首.wav"), sineWav(5));
      await writeFile(join(folder, "02 第二首.wav"), sineWav(5));
      notes = join(home, "说明.txt");
      await writeFile(notes, "不是音乐");
      return `(${dropScript.toString()})();`;
    }, HEADLESS_AUDIO_ENV);
    await host.waitFor("ready", 60_000);

    // The other application's window, beside the host's (which sits at the
    // display's top left without a window manager).
    const { stdout: ids } = await run("xdotool", ["search", "--sync", "--onlyvisible", "--pid", String(host.pid)]);
    const { stdout: geometry } = await run("xdotool", ["getwindowgeometry", "--shell", ids.trim().split("\n")[0]]);
    const value = (name: string) => Number(new RegExp(`^${name}=(-?\\d+)`, "m").exec(geometry)?.[1] ?? 0);
    const target = { x: value("X") + 600, y: value("Y") + 300 };
    const origin = { x: value("X") + value("WIDTH") + 40, y: 60 };
    source = spawn(dragSource, [String(origin.x), String(origin.y), folder, notes], { stdio: ["ignore", "pipe", "inherit"] });
    let said = "";
    source.stdout?.on("data", (chunk: Buffer) => {
      said += chunk.toString();
    });
    const deadline = Date.now() + 20_000;
    while (!said.includes("ready")) {
      if (Date.now() > deadline) throw new Error("the drag source did not show");
      await new Promise((done) => setTimeout(done, 50));
    }

    const from = { x: origin.x + 80, y: origin.y + 80 };
    await run("xdotool", ["mousemove", String(from.x), String(from.y), "mousedown", "1"]);
    const steps = 16;
    for (let step = 1; step <= steps; step += 1) {
      const x = Math.round(from.x + ((target.x - from.x) * step) / steps);
      const y = Math.round(from.y + ((target.y - from.y) * step) / steps);
      await run("xdotool", ["mousemove", String(x), String(y), "sleep", "0.05"]);
    }
    await run("xdotool", ["mouseup", "1"]);

    const done = (await host.waitFor("done", 30_000)) as { notice: string; title: string; songs: string[]; href: string };
    expect(done).toEqual({
      notice: "已添加 2 首本地歌曲。",
      title: "01 第一首",
      songs: ["01 第一首.wav", "02 第二首.wav"],
      href: expect.stringMatching(/^sonwick:\/\/app\//),
    });
    expect(said).toContain("finished 1");
  });
});
