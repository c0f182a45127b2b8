// A local song that was current when the app quit plays again after a
// restart, from where it was paused, in the real desktop host: the first run
// plays a song of the local library and pauses it a few seconds in; the
// second run (same data folders, a new host with a new file-server token)
// shows it in the player bar and plays it on the play button from there.
//
// Audio output without a sound device: see HEADLESS_AUDIO_ENV in
// support/host.ts.
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { canRunHost, HEADLESS_AUDIO_ENV, launchHost, sineWav, type RunningHost } from "./support/host";

let host: RunningHost | undefined;

afterEach(async () => {
  await host?.stop();
  host = undefined;
});

interface Params {
  phase: "first" | "again";
  path: string;
  pauseAfter: number;
}

/** Runs in the main window from its start. */
function restoreScript(params: Params): void {
  const ipc = (window as unknown as { __SONWICK_IPC__?: { label: string; fileBase: string } }).__SONWICK_IPC__;
  if (!ipc || ipc.label !== "main") return;
  const report = (key: string, value: unknown) => console.log(`SONWICK-TEST ${JSON.stringify({ key, value })}`);
  if (params.phase === "first") {
    const song = { id: params.path, sourceType: "local", title: "恢复测试", singerName: "本地音乐", localPath: params.path, fileFormat: "wav" };
    localStorage.setItem("music.localMusic", JSON.stringify({ songs: [song], currentDirectory: "" }));
    localStorage.setItem("music.currentPage", "local-downloads");
  }
  const until = async <T,>(what: string, find: () => T | null | undefined | false, ms = 30_000): Promise<T> => {
    const end = Date.now() + ms;
    for (;;) {
      const found = find();
      if (found) return found;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await new Promise((done) => setTimeout(done, 50));
    }
  };
  const audio = () => document.querySelector<HTMLAudioElement>("audio.player-audio");
  const playButton = () => document.querySelector<HTMLButtonElement>('footer.player-bar button[aria-label="播放/暂停"]');
  const times = () => Array.from(document.querySelectorAll("footer.player-bar .player-time")).map((node) => node.textContent);
  // A real click (the page's play needs the user's gesture), performed by the test.
  const clickOn = (element: Element, count = 1) => {
    const box = element.getBoundingClientRect();
    report("click-1", { x: box.left + box.width / 2, y: box.top + box.height / 2, count });
  };
  const snapshot = () => JSON.parse(localStorage.getItem("music.player.snapshot") ?? "null") as { currentTime?: number } | null;
  void (async () => {
    try {
      if (params.phase === "first") {
        const row = await until("the library row", () => document.querySelector<HTMLTableRowElement>("tr.library-song-row"));
        clickOn(row.querySelector("td") ?? row, 2);
        // The player's own position, which a pause stores, has reached it too (the bar shows it).
        const shown = `00:${String(params.pauseAfter).padStart(2, "0")}`;
        await until("the song to play on", () => (audio()?.currentTime ?? 0) >= params.pauseAfter && (times()[0] ?? "") >= shown);
        playButton()?.click();
        await until("the pause", () => audio()?.paused);
        await until("the stored position", () => (snapshot()?.currentTime ?? 0) >= params.pauseAfter);
        report("paused", Math.floor(snapshot()?.currentTime ?? 0));
        // Quitting writes what local storage still holds.
        await (ipc as unknown as { invoke(command: string): Promise<unknown> }).invoke("quit_app");
        return;
      }
      await until("the restored song", () => document.querySelector("footer.player-bar")?.textContent?.includes("恢复测试"));
      const restored = await until("the restored length", () => (times()[1] !== "--:--" ? times() : null));
      const button = await until("the play button", () => (playButton()?.disabled === false ? playButton() : null));
      let from = -1;
      audio()?.addEventListener("playing", () => { from = Math.floor(audio()?.currentTime ?? -1); }, { once: true });
      clickOn(button);
      await until("the song to sound", () => !audio()?.paused && (audio()?.currentTime ?? 0) >= params.pauseAfter + 1);
      report("done", {
        restored,
        from,
        fromThisRun: audio()?.currentSrc.startsWith(ipc.fileBase) ?? false,
        storedAddress: JSON.stringify(snapshot()).includes("localAssetUrl"),
      });
    } catch (error) {
      report("error", String(error));
    }
  })();
}

describe.runIf(canRunHost)("a restored local song in the desktop host", () => {
  it("plays after a restart from the position where it was paused", async () => {
    let path = "";
    const script = (phase: Params["phase"]) => async (home: string) => {
      if (!path) {
        path = join(home, "恢复 测试.wav");
        await writeFile(path, sineWav(30));
      }
      return `(${restoreScript.toString()})(${JSON.stringify({ phase, path, pauseAfter: 3 })});`;
    };
    host = await launchHost(script("first"), HEADLESS_AUDIO_ENV);
    expect(await host.waitServingClicks("paused", 60_000)).toBeGreaterThanOrEqual(3);
    const home = host.home;
    expect(await host.exited()).toBe(0);
    await host.kill();
    host = await launchHost(script("again"), HEADLESS_AUDIO_ENV, { home });
    const done = (await host.waitServingClicks("done", 60_000)) as { restored: string[]; from: number };
    expect(done).toEqual({ restored: [expect.stringMatching(/^00:0[3-5]$/), "00:30"], from: done.from, fromThisRun: true, storedAddress: false });
    expect(done.from).toBeGreaterThanOrEqual(3);
  });
});
