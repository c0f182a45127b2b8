// Songs saved for offline in the real desktop host: a playlist is saved
// through the relay in front of the reference service (support/relay.ts),
// the service goes away, and the saved songs play one after the other from
// the host's audio cache while a song not saved answers with its text.
//
// Audio output without a sound device: see HEADLESS_AUDIO_ENV in
// support/host.ts.
import { afterEach, describe, expect, it } from "vitest";
import type { PageKit } from "./support/page";
import { desktopRun } from "./support/desktop";
import { canRunHost, HEADLESS_AUDIO_ENV } from "./support/host";
import type { Relay } from "./support/relay";
import { DEMO_PASSWORD, DEMO_PHONE } from "./support/stack";

interface Params {
  serviceUrl: string;
  relayControl: string;
  phone: string;
  password: string;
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

  const run = async () => {
    await page.signIn(params);
    await until("library", () => document.querySelector(".library-page .library-song-row"));
    const bar = await until("player bar", () => document.querySelector(".player-bar"));
    const audio = await until("media element", () => document.querySelector<HTMLAudioElement>(".player-bar audio"));
    const title = () => bar.querySelector(".player-title")?.textContent ?? "";
    const sounding = (what: string) =>
      until(what, () => audio.src.includes("/streams/") && !audio.paused && audio.currentTime > 0.3).catch((error) => {
        report("state", { src: audio.src, paused: audio.paused, time: audio.currentTime, error: audio.error?.code ?? null, bar: bar.textContent });
        throw error;
      });

    // The playlist 通勤精选, saved for offline.
    (await until("my music", () => document.querySelector<HTMLButtonElement>('.nav-item[title="我的音乐"], .nav-item[aria-label="我的音乐"]') ||
      [...document.querySelectorAll<HTMLButtonElement>(".nav-item")].find((b) => b.textContent?.includes("我的音乐")))).click();
    (await button("歌单")).click();
    (await until("playlist card", () =>
      [...document.querySelectorAll<HTMLButtonElement>(".library-card")].find((b) => b.textContent?.includes("通勤精选")))).click();
    await until("playlist rows", () => document.querySelectorAll(".playlist-detail-page .library-song-row").length === 3);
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
    ([...document.querySelectorAll<HTMLButtonElement>(".nav-item")].find((b) => b.textContent?.includes("云端音乐库")) ??
      (await until("library nav", () => document.querySelector<HTMLButtonElement>('.nav-item[aria-label="云端音乐库"]')))).click();
    const unsaved = await row("远方");
    report("unsavedDimmed", unsaved.className.includes("is-offline-unavailable"));
    await realClick(unsaved, 2);
    await until("not saved text", () => noticeText().includes("该歌曲未离线保存，联网后可播放。"));
    report("unsavedText", true);

    await realClick(await row("小雨点"), 2);
    await until("first title", () => title() === "小雨点");
    await sounding("first saved song");
    (await until("next button", () => bar.querySelector<HTMLButtonElement>('button[aria-label="下一曲"]'))).click();
    await until("next title", () => title() !== "小雨点" && title() !== "");
    await sounding("next saved song");
    report("played", title());
    report("done", true);
  };
  const start = () => void run().catch((error: unknown) => report("error", String(error)));
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
}

const run = desktopRun();
let relay: Relay | undefined;
afterEach(() => run.stop());

describe.skipIf(!canRunHost)("desktop host songs saved for offline", () => {
  it("saves a playlist, and with the service gone plays its songs while a song not saved gives its text", async () => {
    const service = await run.service();
    relay = await run.relay(service.url);
    const params: Params = { serviceUrl: relay.url, relayControl: relay.control, phone: DEMO_PHONE, password: DEMO_PASSWORD };
    const host = await run.host(offlineScript, params, HEADLESS_AUDIO_ENV);
    await host.waitServingClicks("done", 100_000);
    const log = host.output();
    expect(host.reports.get("savedNotice"), log).toContain("已离线保存 3 首歌曲");
    expect(host.reports.get("offlineSize"), log).toBeGreaterThan(0);
    expect(host.reports.get("unsavedDimmed"), log).toBe(true);
    expect(host.reports.get("unsavedText"), log).toBe(true);
    // The queue holds the saved songs only: the next one is another of them.
    expect(["清晨的风", "Harbor Night"], log).toContain(host.reports.get("played"));
  }, 150_000);
});
