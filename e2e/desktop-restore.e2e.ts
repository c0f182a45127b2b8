// A local song that was current when the app quit plays again after a
// restart, from where it was paused, in the real desktop host: the first run
// plays a song of the local library and pauses it a few seconds in; the
// second run (same data folders, a new host with a new file-server token)
// shows it in the player bar and plays it on the play button from there.
//
// The same across a crash with a queue of 10,000 local songs, more than
// local storage would hold: the first run plays the one real file among
// them and pauses it; once that is on disk the host is killed (SIGKILL), and
// the second run shows the song at its position with the whole queue.
//
// Audio output without a sound device: see HEADLESS_AUDIO_ENV in
// support/host.ts.
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { canRunHost, HEADLESS_AUDIO_ENV, launchHost, sineWav, type RunningHost } from "./support/host";
import { inMainWindow, type PageKit } from "./support/page";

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

interface LongQueueParams {
  phase: "first" | "again";
  path: string;
  songs: number;
  current: number;
  pauseAfter: number;
}

/** Runs in the main window from its start: a 10,000-song local queue around one real file. */
function longQueueScript(page: PageKit, params: LongQueueParams) {
  const { report, until } = page;
  const title = "长队列恢复";
  if (params.phase === "first" && !sessionStorage.getItem("sonwick-test-long-queue")) {
    sessionStorage.setItem("sonwick-test-long-queue", "1");
    const queue = Array.from({ length: params.songs }, (_, n) => {
      const path = n === params.current ? params.path : `/不存在/长队列/${n}.wav`;
      return { id: path, sourceType: "local", title: n === params.current ? title : `队列歌曲 ${n}`, singerName: "本地音乐", duration: 30, fileFormat: "wav", localPath: path };
    });
    // An older snapshot with the queue inline, as small songs still fit; the app stores it its own way from here on.
    localStorage.setItem(
      "music.player.snapshot",
      JSON.stringify({ currentSong: queue[params.current], queue, currentIndex: params.current, currentTime: 0, duration: 30, spaceId: 0, savedAt: Date.now() }),
    );
  }
  const bar = () => document.querySelector<HTMLElement>("footer.player-bar");
  const audio = () => document.querySelector<HTMLAudioElement>("audio.player-audio");
  const times = () => Array.from(document.querySelectorAll("footer.player-bar .player-time")).map((node) => node.textContent ?? "");
  const snapshot = () =>
    JSON.parse(localStorage.getItem("music.player.snapshot") ?? "null") as {
      currentTime?: number;
      currentIndex?: number;
      queue?: unknown[];
      storedQueue?: { count: number };
    } | null;
  const run = async () => {
    await until("the song in the player bar", () => bar()?.textContent?.includes(title));
    const play = await until("the play button", () => bar()?.querySelector<HTMLButtonElement>('button[aria-label="播放/暂停"]:not(:disabled)'));
    if (params.phase === "first") {
      await page.realClick(play);
      const shown = `00:${String(params.pauseAfter).padStart(2, "0")}`;
      await until("the song to play on", () => (audio()?.currentTime ?? 0) >= params.pauseAfter && (times()[0] ?? "") >= shown);
      play.click();
      await until("the pause", () => audio()?.paused);
      const stored = await until("the stored pause", () => {
        const saved = snapshot();
        return saved?.storedQueue && (saved.currentTime ?? 0) >= params.pauseAfter ? saved : null;
      });
      report("paused", { count: stored.storedQueue?.count, index: stored.currentIndex, inline: stored.queue?.length, chars: localStorage.getItem("music.player.snapshot")?.length ?? 0 });
      return;
    }
    const restored = await until("the restored position", () => (times()[1] === "00:30" ? times()[0] : null));
    (await page.button("播放队列")).click();
    const count = await until("the whole queue", () => {
      const text = document.querySelector(".queue-count")?.textContent ?? "";
      return text === `${params.songs} 首歌曲` ? text : null;
    });
    let from = -1;
    audio()?.addEventListener("playing", () => (from = Math.floor(audio()?.currentTime ?? -1)), { once: true });
    await page.realClick(play);
    await until("the song to sound", () => !audio()?.paused && (audio()?.currentTime ?? 0) >= params.pauseAfter + 1);
    report("done", { restored, count, from, title: bar()?.querySelector(".player-title")?.textContent ?? "" });
  };
  return run();
}

describe.runIf(canRunHost)("a restored queue of 10,000 local songs in the desktop host", () => {
  it("comes back whole after a kill, its song paused where it was", async () => {
    let path = "";
    const params = { songs: 10_000, current: 7_321, pauseAfter: 3 };
    const script = (phase: LongQueueParams["phase"]) => async (home: string) => {
      if (!path) {
        path = join(home, "长队列 恢复.wav");
        await writeFile(path, sineWav(30));
      }
      return inMainWindow(longQueueScript, { ...params, phase, path });
    };
    host = await launchHost(script("first"), HEADLESS_AUDIO_ENV);
    const paused = (await host.waitServingClicks("paused", 90_000)) as { count: number; index: number; inline: number; chars: number };
    expect(paused).toMatchObject({ count: 10_000, index: 7_321, inline: 1 });
    expect(paused.chars).toBeLessThan(5_000);
    await host.waitUntilStored({
      "music.player.snapshot": (value) => {
        const saved = JSON.parse(value ?? "null") as { currentTime?: number; storedQueue?: unknown } | null;
        return !!saved?.storedQueue && (saved.currentTime ?? 0) >= params.pauseAfter;
      },
    });
    const home = host.home;
    await host.kill();
    host = await launchHost(script("again"), HEADLESS_AUDIO_ENV, { home });
    const done = (await host.waitServingClicks("done", 90_000)) as { restored: string; count: string; from: number; title: string };
    expect(done).toMatchObject({ restored: expect.stringMatching(/^00:0[3-5]$/), count: "10000 首歌曲", title: "长队列恢复" });
    expect(done.from).toBeGreaterThanOrEqual(params.pauseAfter);
  });
});
