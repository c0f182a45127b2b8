// Songs saved for offline in the real desktop host: a playlist is saved
// through the relay in front of the reference service (support/relay.ts),
// the service goes away, and the saved songs play one after the other from
// the host's audio cache while a song not saved answers with its text. The
// app then quits and starts again with the service still gone: the library
// shows from disk under the outage notice, the playlist plays with its
// cover and lyric, and the notice goes once the service is back.
//
// Audio output without a sound device: see HEADLESS_AUDIO_ENV in
// support/host.ts.
import { afterEach, describe, expect, it } from "vitest";
import type { PageKit } from "./support/page";
import { desktopRun } from "./support/desktop";
import type { RunningHost } from "./support/host";
import { canRunHost, HEADLESS_AUDIO_ENV } from "./support/host";
import type { Relay } from "./support/relay";
import { DEMO_PASSWORD, DEMO_PHONE } from "./support/stack";

interface Params {
  serviceUrl: string;
  relayControl: string;
  phone: string;
  password: string;
  /** "first": sign in, save, lose the service, quit; "again": the start after it. */
  phase: "first" | "again";
}

/** Runs inside the main window's document, from its start. */
function offlineScript(page: PageKit, params: Params) {
  const ipc = (window as unknown as { __SONWICK_IPC__: { label: string; invoke(c: string, a: unknown): Promise<unknown> } })
    .__SONWICK_IPC__;
  localStorage.setItem("music.baseUrl", params.serviceUrl);
  const { report, until, realClick } = page;
  const button = (text: string, scope: ParentNode = document) =>
    until(`button ${text}`, () => [...scope.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent?.trim() === text));
  const row = (title: string) =>
    until(`row ${title}`, () =>
      [...document.querySelectorAll<HTMLElement>(".library-song-row")].find((r) => r.textContent?.includes(title)),
    );
  const noticeText = () => document.querySelector(".offline-save-notice")?.textContent ?? "";

  const nav = async (label: string) =>
    (await until(`nav ${label}`, () => document.querySelector<HTMLButtonElement>(`.nav-item[title="${label}"], .nav-item[aria-label="${label}"]`) ||
      [...document.querySelectorAll<HTMLButtonElement>(".nav-item")].find((b) => b.textContent?.includes(label)))).click();
  const openPlaylist = async () => {
    await nav("我的音乐");
    (await button("歌单")).click();
    (await until("playlist card", () =>
      [...document.querySelectorAll<HTMLButtonElement>(".library-card")].find((b) => b.textContent?.includes("通勤精选")))).click();
    await until("playlist rows", () => document.querySelectorAll(".playlist-detail-page .library-song-row").length === 3);
  };
  const player = async () => {
    const bar = await until("player bar", () => document.querySelector(".player-bar"));
    const audio = await until("media element", () => document.querySelector<HTMLAudioElement>(".player-bar audio"));
    const title = () => bar.querySelector(".player-title")?.textContent ?? "";
    const sounding = (what: string) =>
      until(what, () => audio.src.includes("/streams/") && !audio.paused && audio.currentTime > 0.3).catch((error) => {
        report("state", { src: audio.src, paused: audio.paused, time: audio.currentTime, error: audio.error?.code ?? null, bar: bar.textContent });
        throw error;
      });
    const next = async () => (await until("next button", () => bar.querySelector<HTMLButtonElement>('button[aria-label="下一曲"]'))).click();
    return { bar, title, sounding, next };
  };

  const again = async () => {
    // Without the service: the library from disk, under the notice.
    await until("library rows", () => document.querySelector(".library-page .library-song-row"), 20_000);
    await until("outage notice", () => document.querySelector(".outage-notice"));
    report("rowsWithNotice", document.querySelectorAll(".library-page .library-song-row").length);
    const unsaved = await row("远方");
    await realClick(unsaved, 2);
    await until("not saved text", () => noticeText().includes("该歌曲未离线保存，联网后可播放。"));
    report("unsavedTextAgain", true);

    // The saved playlist plays, with its songs' covers and lyrics.
    await openPlaylist();
    const { bar, title, sounding, next } = await player();
    (await button("播放全部")).click();
    await until("first title", () => title() === "清晨的风");
    await sounding("first song after the restart");
    await next();
    await until("second title", () => title() === "小雨点");
    await sounding("second song after the restart");
    const cover = await until("kept cover", () => bar.querySelector<HTMLImageElement>(".player-cover img[src^='blob:']"));
    report("cover", cover.naturalWidth > 0 || (await cover.decode().then(() => cover.naturalWidth > 0, () => false)));
    (await until("cover button", () => bar.querySelector<HTMLButtonElement>(".player-cover"))).click();
    await until("kept lyric", () => document.querySelector(".immersive-lyrics")?.textContent?.includes("小雨点敲着屋檐"));
    report("lyric", true);

    // The service is back: the notice goes.
    await fetch(`${params.relayControl}/start`);
    await until("notice gone", () => !document.querySelector(".outage-notice"), 60_000);
    report("done", true);
  };

  const run = async () => {
    if (params.phase === "again") return again();
    await page.signIn(params);
    await until("library", () => document.querySelector(".library-page .library-song-row"));
    const { title, sounding, next } = await player();

    // The playlist 通勤精选, saved for offline.
    await openPlaylist();
    (await button("离线保存")).click();
    await until("saved", () => noticeText().includes("已离线保存 3 首歌曲"), 60_000);
    report("savedNotice", noticeText());
    await until("marks", () => document.querySelectorAll(".playlist-detail-page .library-offline-mark").length === 3);
    await button("取消离线保存");
    report("offlineSize", ((await ipc.invoke("audio_cache_info", {})) as { pinned: number }).pinned);

    // The service goes away; a refresh finds it gone.
    await fetch(`${params.relayControl}/stop`);
    (await button("刷新")).click();
    await until("outage notice", () => document.querySelector(".outage-notice"));
    await nav("云端音乐库");
    const unsaved = await row("远方");
    report("unsavedDimmed", unsaved.className.includes("is-offline-unavailable"));
    await realClick(unsaved, 2);
    await until("not saved text", () => noticeText().includes("该歌曲未离线保存，联网后可播放。"));
    report("unsavedText", true);

    await realClick(await row("小雨点"), 2);
    await until("first title", () => title() === "小雨点");
    await sounding("first saved song");
    await next();
    await until("next title", () => title() !== "小雨点" && title() !== "");
    await sounding("next saved song");
    report("played", title());

    // What the next start shows without the service is on disk; then the app quits.
    await until("stored library and playlist", async () => {
      const keys = await page.storedQueryKeys();
      return keys.some((key) => key[0] === "cloud" && key[1] === "songs") && keys.some((key) => key[0] === "playlists");
    });
    report("quitting", true);
    await ipc.invoke("quit_app", {});
  };
  const start = () => void run().catch((error: unknown) => report("error", String(error)));
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
}

const run = desktopRun();
let relay: Relay | undefined;
afterEach(() => run.stop());

describe.skipIf(!canRunHost)("desktop host songs saved for offline", () => {
  it("saves a playlist; with the service gone its songs play, also after a restart, while a song not saved gives its text", async () => {
    const service = await run.service();
    relay = await run.relay(service.url);
    const params: Params = { serviceUrl: relay.url, relayControl: relay.control, phone: DEMO_PHONE, password: DEMO_PASSWORD, phase: "first" };
    const host: RunningHost = await run.host(offlineScript, params, HEADLESS_AUDIO_ENV);
    await host.waitServingClicks("quitting", 100_000);
    expect(await host.exited(), host.output()).toBe(0);
    await host.kill();
    const log = host.output();
    expect(host.reports.get("savedNotice"), log).toContain("已离线保存 3 首歌曲");
    expect(host.reports.get("offlineSize"), log).toBeGreaterThan(0);
    expect(host.reports.get("unsavedDimmed"), log).toBe(true);
    expect(host.reports.get("unsavedText"), log).toBe(true);
    // The queue holds the saved songs only: the next one is another of them.
    expect(["清晨的风", "Harbor Night"], log).toContain(host.reports.get("played"));

    const restarted = await run.host(offlineScript, { ...params, phase: "again" }, HEADLESS_AUDIO_ENV, { home: host.home });
    await restarted.waitServingClicks("done", 120_000);
    const again = restarted.output();
    expect(restarted.reports.get("rowsWithNotice"), again).toBeGreaterThan(0);
    expect(restarted.reports.get("unsavedTextAgain"), again).toBe(true);
    expect(restarted.reports.get("cover"), again).toBe(true);
    expect(restarted.reports.get("lyric"), again).toBe(true);
  }, 280_000);
});
