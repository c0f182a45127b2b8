// Cloud songs in the real desktop host, through a relay in front of the
// reference service (support/relay.ts): the element plays the host's stream
// address, a skip plays the next song, and a song played before plays again
// from the host's audio cache after the service has gone away. A stream
// refused with 401 ends the session as any other request's 401 does.
//
// Audio output without a sound device: see HEADLESS_AUDIO_ENV in
// support/host.ts.
import { afterEach, describe, expect, it } from "vitest";
import type { PageKit } from "./support/page";
import { desktopRun } from "./support/desktop";
import { canRunHost, HEADLESS_AUDIO_ENV, type RunningHost } from "./support/host";
import type { Relay } from "./support/relay";
import { DEMO_PASSWORD, DEMO_PHONE } from "./support/stack";

interface Params {
  serviceUrl: string;
  relayControl: string;
  phone: string;
  password: string;
  mode: "cache" | "expired";
  title: string;
}

/** Runs inside the main window's document, from its start. */
function cacheScript(page: PageKit, params: Params) {
  const ipc = (window as unknown as { __SONWICK_IPC__: { label: string; invoke(c: string, a: unknown): Promise<unknown> } })
    .__SONWICK_IPC__;
  localStorage.setItem("music.baseUrl", params.serviceUrl);
  const { report, sleep, until, realClick } = page;
  const row = (title: string) =>
    until(`row ${title}`, () =>
      [...document.querySelectorAll<HTMLElement>(".library-song-row")].find((r) => r.textContent?.includes(title)),
    );
  const cacheSize = async () => ((await ipc.invoke("audio_cache_info", {})) as { size: number }).size;

  const run = async () => {
    await page.signIn(params);
    await until("library", () => document.querySelector(".library-page .library-song-row"));
    const bar = await until("player bar", () => document.querySelector(".player-bar"));
    const audio = await until("media element", () => document.querySelector<HTMLAudioElement>(".player-bar audio"));
    const title = () => bar.querySelector(".player-title")?.textContent ?? "";
    const sounding = (what: string) =>
      until(what, () => audio.src.includes("/streams/") && !audio.paused && audio.currentTime > 0.3, 20_000).catch((error) => {
        report("state", { src: audio.src, paused: audio.paused, time: audio.currentTime, error: audio.error?.code ?? null });
        throw error;
      });

    if (params.mode === "expired") {
      await fetch(`${params.relayControl}/refuse-streams`);
      await realClick(await row(params.title), 2);
      await until("sign-in page", () => document.querySelector('input[placeholder="请输入手机号"]')).catch((error) => {
        report("barText", bar.textContent);
        throw error;
      });
      report("signedOut", true);
      report("done", true);
      return;
    }

    await realClick(await row(params.title), 2);
    await until("first title", () => title() === params.title);
    await sounding("first song");
    report("firstSrc", audio.src.replace(/streams\/.*/, "streams/"));
    const firstSize = await until("first song cached", async () => {
      const size = await cacheSize();
      return size > 0 ? size : null;
    });

    await realClick(await until("next button", () => bar.querySelector<HTMLButtonElement>('button[aria-label="下一曲"]')));
    await until("next title", () => title() !== params.title && title() !== "");
    await sounding("next song");
    report("nextTitle", title());
    // Both songs whole in the cache before the service goes: their files' sizes, as the service lists them.
    const listed = (await (
      await fetch(`${params.serviceUrl}/api/songs?pageNum=1&pageSize=100`, {
        headers: { Authorization: `Bearer ${localStorage.getItem("music.accessToken") ?? ""}` },
      })
    ).json()) as { data: { list: { title: string; fileSize?: number }[] } };
    const sizeOf = (name: string) => listed.data.list.find((song) => song.title === name)?.fileSize ?? 0;
    const whole = sizeOf(params.title) + sizeOf(title());
    await until("both songs cached whole", async () => (await cacheSize()) >= Math.max(whole, firstSize + 1));

    // The service goes away; the first song plays again from the cache.
    await fetch(`${params.relayControl}/stop`);
    await realClick(await row(params.title), 2);
    await until("replayed title", () => title() === params.title);
    await sounding("replay");
    const first = audio.currentTime;
    await sleep(1000);
    report("replay", { first, second: audio.currentTime, paused: audio.paused });

    // At its natural end the next song, cached, follows from the second element.
    const elements = () => [...document.querySelectorAll<HTMLAudioElement>(".player-bar audio")];
    audio.currentTime = audio.duration - 10;
    await until("next song loaded ahead", () => {
      const other = elements()[1];
      return !!other && other.src.includes("/streams/") && other.paused && other.readyState >= 3;
    });
    audio.currentTime = audio.duration - 1;
    await until("after the end", () => title() !== params.title);
    const playing = await until("next song sounding", () => {
      const element = elements()[0];
      return !element.paused && element.currentTime > 0.3 ? element : null;
    });
    report("handOver", { title: title(), secondElement: playing !== audio, firstUnloaded: !audio.hasAttribute("src") });
    report("done", true);
  };
  const start = () => void run().catch((error: unknown) => report("error", String(error)));
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
}

const run = desktopRun();
let relay: Relay | undefined;
afterEach(() => run.stop());

async function runJourney(mode: Params["mode"]): Promise<RunningHost> {
  const service = await run.service();
  relay = await run.relay(service.url);
  const params: Params = { serviceUrl: relay.url, relayControl: relay.control, phone: DEMO_PHONE, password: DEMO_PASSWORD, mode, title: "远方" };
  const host = await run.host(cacheScript, params, HEADLESS_AUDIO_ENV);
  await host.waitServingClicks("done", 80_000);
  return host;
}

describe.skipIf(!canRunHost)("desktop host cloud streams", () => {
  it("streams a cloud song through the host, skips to the next, and replays the first from the cache with the service gone", async () => {
    const running = await runJourney("cache");
    const log = running.output();
    expect(running.reports.get("firstSrc"), log).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/streams\/$/);
    expect(running.reports.get("nextTitle"), log).not.toBe("远方");
    const replay = running.reports.get("replay") as { first: number; second: number; paused: boolean };
    expect(replay.paused, log).toBe(false);
    expect(replay.second - replay.first, log).toBeGreaterThan(0.5);
    expect(running.reports.get("handOver"), log).toEqual({
      title: running.reports.get("nextTitle"),
      secondElement: true,
      firstUnloaded: true,
    });
    // Both songs came through the relay, as streams of the host.
    expect(relay?.streamRequests(), log).toBeGreaterThanOrEqual(2);
  }, 120_000);

  it("a stream refused with 401 signs the user out", async () => {
    const running = await runJourney("expired");
    expect(running.reports.get("signedOut"), running.output()).toBe(true);
  }, 120_000);
});
