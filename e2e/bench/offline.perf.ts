// Offline start-up benchmarks (figures, not pass/fail timings):
//  - browser preview (headless Chromium): the stored query cache of a library
//    view of BENCH_OFFLINE_SONGS (10,000) songs: its size in IndexedDB, and the
//    page start to the first library row painted with no stored copy (rows
//    from the service), with the stored copy (service running) and with the
//    stored copy and the service stopped; the longest main-thread task of
//    each start;
//  - the desktop host (WebKitGTK under Xvfb): started with the service
//    stopped, the moment its window is on screen to the first library row;
//  - the desktop host: a playlist of BENCH_OFFLINE_PINNED (20) generated songs
//    of BENCH_OFFLINE_SECONDS (4) s each, saved for offline, played through
//    from "播放全部" with the service stopped: songs that sounded, the gaps
//    between them, stalls and the wall time against the songs' length.
//
//   npm run build   (and the host: cmake --build build/cmake --target sonwick_test_host)
//   bash -c '. scripts/xvfb.sh; npx vitest run --config e2e/bench/vitest.bench.config.ts offline.perf.ts'
// Without a display the desktop part is skipped.
//
// BENCH_OFFLINE_SONGS (10000), BENCH_OFFLINE_RUNS (5). Figures are printed and
// written to build/bench/offline.json and build/bench/offline-desktop.json.
import { execFile } from "node:child_process";
import { mkdir, writeFile } from "node:fs/promises";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { afterAll, describe, expect, it } from "vitest";
import { canRunHost, HEADLESS_AUDIO_ENV, launchHost, sineWav, type RunningHost } from "../support/host";
import { inMainWindow, type PageKit } from "../support/page";
import { startRelay, type Relay } from "../support/relay";
import { demoSession } from "./streaming-seed";
import { DEMO_PASSWORD, DEMO_PHONE, startService, startStack, type RunningService, type Stack } from "../support/stack";

const repoRoot = resolve(fileURLToPath(new URL("../..", import.meta.url)));
const SONGS = Number(process.env.BENCH_OFFLINE_SONGS ?? 10_000);
const RUNS = Number(process.env.BENCH_OFFLINE_RUNS ?? 5);
const PINNED = Number(process.env.BENCH_OFFLINE_PINNED ?? 20);
const PINNED_SECONDS = Number(process.env.BENCH_OFFLINE_SECONDS ?? 4);

const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const round = (value: number) => Math.round(value * 10) / 10;

async function saveFigures(name: string, figures: unknown): Promise<void> {
  const folder = join(repoRoot, "build/bench");
  await mkdir(folder, { recursive: true });
  await writeFile(join(folder, name), `${JSON.stringify(figures, null, 2)}\n`);
}

/** Installed before the app's scripts: notes when the first library row is in the page, and the long tasks. */
function startProbe(): void {
  const probe = { firstRow: 0, rows: 0, longest: 0 };
  (window as unknown as { __offlineProbe: typeof probe }).__offlineProbe = probe;
  try {
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) probe.longest = Math.max(probe.longest, entry.duration);
    }).observe({ type: "longtask", buffered: true });
  } catch {
    // no long-task timing in this engine
  }
  const look = () => {
    const rows = document.querySelectorAll(".library-page .library-song-row").length;
    if (rows > 0 && probe.firstRow === 0) {
      probe.firstRow = performance.now();
      probe.rows = rows;
    }
    if (probe.firstRow === 0) requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
}

/** Runs in a page of the app's origin that is not the app: reads, clears or fills the stored query cache. */
function storedCache(action: { kind: "clear" } | { kind: "size" } | { kind: "fill"; songs: number }): Promise<unknown> {
  type StoredQuery = { queryKey?: unknown[]; state: { data: unknown; dataUpdatedAt: number } };
  const request = <T>(r: IDBRequest<T>) =>
    new Promise<T>((done, fail) => {
      r.onsuccess = () => done(r.result);
      r.onerror = () => fail(r.error);
    });
  return new Promise((done, fail) => {
    const open = indexedDB.open("music-query-cache");
    open.onupgradeneeded = () => open.transaction?.abort();
    open.onerror = () => fail(open.error);
    open.onsuccess = async () => {
      const database = open.result;
      const store = () => database.transaction("clients", "readwrite").objectStore("clients");
      try {
        if (action.kind === "clear") {
          await request(store().clear());
          done(null);
          return;
        }
        const keys = (await request(store().getAllKeys())) as string[];
        const records = (await request(store().getAll())) as StoredQuery[];
        const isLibrary = (record: StoredQuery) => record.queryKey?.[0] === "cloud" && record.queryKey[1] === "songs";
        if (action.kind === "size") {
          const estimate = await navigator.storage.estimate();
          done({
            keys,
            library: records.some(isLibrary),
            json: records.reduce((total, record) => total + JSON.stringify(record).length, 0),
            indexedDB: (estimate as { usageDetails?: { indexedDB?: number } }).usageDetails?.indexedDB ?? estimate.usage ?? 0,
          });
          return;
        }
        // A library view of many songs: the stored first page, its songs repeated with new ids and titles.
        const at = records.findIndex(isLibrary);
        const songs = records[at];
        if (!songs) throw new Error("no stored library page");
        const page = songs.state.data as { list: Record<string, unknown>[]; total: number };
        const list = Array.from({ length: action.songs }, (_, index) => {
          const song = page.list[index % page.list.length];
          return { ...song, id: 1_000_000 + index, title: `${String(song.title)} ${index + 1}` };
        });
        songs.state.data = { ...page, list, total: list.length };
        songs.state.dataUpdatedAt = Date.now();
        await request(store().put(songs, keys[at]));
        done(null);
      } catch (error) {
        fail(error);
      } finally {
        database.close();
      }
    };
  });
}

let stack: Stack | undefined;
let host: RunningHost | undefined;
let service: RunningService | undefined;

let relay: Relay | undefined;

afterAll(async () => {
  await host?.stop();
  await relay?.stop();
  await service?.stop();
  await stack?.close();
});

describe("offline start-up in browser preview", () => {
  it(`a stored library view of ${SONGS} songs: its size and the start with and without it`, async () => {
    stack = await startStack();
    const { page, context } = stack;
    await context.addInitScript(startProbe);
    await page.goto(stack.appUrl);
    await stack.signIn();
    await page.locator(".library-song-row").first().waitFor();
    await expect.poll(() => page.evaluate(() => document.querySelectorAll(".library-song-row").length)).toBeGreaterThan(0);
    // A document of the same origin that is not the app (its style sheet): nothing there writes the store.
    const sheet = await page.evaluate(() => document.querySelector<HTMLLinkElement>('link[rel="stylesheet"]')?.getAttribute("href") ?? "");
    const outside = new URL(sheet, stack.appUrl).href;
    type Size = { keys: string[]; library: boolean; json: number; indexedDB: number };
    const sizeOf = async () => {
      await page.goto(outside);
      return (await page.evaluate(storedCache, { kind: "size" })) as Size;
    };
    // Asked in the running app, which writes its copy meanwhile.
    const libraryStored = async () => ((await page.evaluate(storedCache, { kind: "size" })) as Size).library;
    await expect.poll(libraryStored, { timeout: 10_000 }).toBe(true);

    const start = async (prepare: () => Promise<void>) => {
      await page.goto(outside);
      await prepare();
      await page.goto(stack!.appUrl);
      await page.waitForFunction(() => (window as unknown as { __offlineProbe: { firstRow: number } }).__offlineProbe.firstRow > 0, undefined, { timeout: 30_000 });
      return page.evaluate(() => (window as unknown as { __offlineProbe: { firstRow: number; rows: number; longest: number } }).__offlineProbe);
    };

    const firstPage = await sizeOf();
    const withoutCopy: { firstRow: number; longest: number }[] = [];
    for (let run = 0; run < RUNS; run += 1) {
      withoutCopy.push(await start(async () => void (await page.evaluate(storedCache, { kind: "clear" }))));
    }
    await expect.poll(libraryStored, { timeout: 10_000 }).toBe(true);
    await page.goto(outside);
    await page.evaluate(storedCache, { kind: "fill", songs: SONGS });
    const big = await sizeOf();
    const fill = () => page.evaluate(storedCache, { kind: "fill", songs: SONGS }).then(() => undefined);
    const withCopy: { firstRow: number; longest: number }[] = [];
    for (let run = 0; run < RUNS; run += 1) withCopy.push(await start(fill));
    await stack.stopService();
    const stopped: { firstRow: number; longest: number; rows: number }[] = [];
    for (let run = 0; run < RUNS; run += 1) stopped.push(await start(fill));
    await page.getByText("服务器暂时无法连接，正在显示上次同步的内容。").waitFor();

    const summary = (runs: { firstRow: number; longest: number }[]) => ({
      firstRowMedian: round(median(runs.map((r) => r.firstRow))),
      firstRowMin: round(Math.min(...runs.map((r) => r.firstRow))),
      firstRowMax: round(Math.max(...runs.map((r) => r.firstRow))),
      longestTaskMedian: round(median(runs.map((r) => r.longest))),
    });
    const figures = {
      userAgent: await page.evaluate(() => navigator.userAgent),
      songs: SONGS,
      runs: RUNS,
      storedFirstPage: { json: firstPage.json, indexedDB: firstPage.indexedDB },
      storedBigView: { json: big.json, indexedDB: big.indexedDB },
      withoutStoredCopy: summary(withoutCopy),
      withStoredCopy: summary(withCopy),
      withStoredCopyServiceStopped: { ...summary(stopped), rowsPainted: stopped[0].rows },
    };
    console.log(JSON.stringify(figures, null, 2));
    await saveFigures("offline.json", figures);
  });
});

/** Runs inside the host's main window: signs in when asked, waits for the stored library, reports the first row. */
function hostScript(params: {
  serviceUrl: string;
  phone: string;
  password: string;
  signIn: boolean;
  session: Record<string, string>;
}): void {
  const ipc = (window as unknown as { __SONWICK_IPC__?: { label: string } }).__SONWICK_IPC__;
  if (!ipc || ipc.label !== "main") return;
  const report = (key: string, value: unknown) => console.log(`SONWICK-TEST ${JSON.stringify({ key, value })}`);
  localStorage.setItem("music.baseUrl", params.serviceUrl);
  // WebKit may lose the last second of local storage when the host is killed:
  // the session of the first run is put back as a clean exit would have kept it.
  for (const [key, value] of Object.entries(params.session)) localStorage.setItem(key, value);
  const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));
  const until = async <T>(what: string, find: () => T | null | undefined | false, ms = 30_000): Promise<T> => {
    const end = Date.now() + ms;
    for (;;) {
      const found = find();
      if (found) return found;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await sleep(20);
    }
  };
  const look = () => {
    if (document.querySelector(".library-page .library-song-row")) {
      report("firstRow", { at: Date.now(), sinceStart: performance.now() });
      return;
    }
    requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
  const stored = () =>
    new Promise<boolean>((done) => {
      const open = indexedDB.open("music-query-cache");
      open.onupgradeneeded = () => open.transaction?.abort();
      open.onerror = () => done(false);
      open.onsuccess = () => {
        const all = open.result.transaction("clients").objectStore("clients").getAll();
        all.onsuccess = () => {
          open.result.close();
          const records = all.result as { queryKey?: unknown[] }[];
          done(records.some((record) => record.queryKey?.[0] === "cloud" && record.queryKey[1] === "songs"));
        };
        all.onerror = () => done(false);
      };
    });
  const fill = (input: HTMLInputElement, value: string) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set?.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const run = async () => {
    if (params.signIn) {
      fill(await until("phone field", () => document.querySelector<HTMLInputElement>('input[placeholder="请输入手机号"]')), params.phone);
      fill(await until("password field", () => document.querySelector<HTMLInputElement>('input[placeholder="请输入密码"]')), params.password);
      (await until("submit", () => document.querySelector<HTMLButtonElement>('button[type="submit"]'))).click();
      await until("library", () => document.querySelector(".library-page .library-song-row"));
      for (let tries = 0; !(await stored()); tries += 1) {
        if (tries > 200) throw new Error("the library was never stored");
        await sleep(50);
      }
      const session: Record<string, string> = {};
      for (const key of ["music.accessToken", "music.userId", "music.phone", "music.expiresAt", "music.spaceId", "music.spaceName", "music.spaceRole", "music.currentPage"]) {
        session[key] = localStorage.getItem(key) ?? "";
      }
      report("stored", session);
      return;
    }
    await until("library", () => document.querySelector(".library-page .library-song-row"));
    await until("notice", () => document.body.textContent?.includes("服务器暂时无法连接，正在显示上次同步的内容。"));
    report("notice", true);
  };
  const start = () => void run().catch((error: unknown) => report("error", String(error)));
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
}

describe.skipIf(!canRunHost)("offline start-up in the desktop host", () => {
  it("started with the service stopped, the window shows the stored library rows", async () => {
    service = await startService();
    const serviceUrl = service.url;
    const script = (signIn: boolean, session: Record<string, string> = {}) => () =>
      `(${hostScript.toString()})(${JSON.stringify({ serviceUrl, phone: DEMO_PHONE, password: DEMO_PASSWORD, signIn, session })});\n`;
    host = await launchHost(script(true));
    const session = (await host.waitFor("stored", 60_000)) as Record<string, string>;
    const home = host.home;
    await host.kill();
    await service.stop();
    service = undefined;

    const run = promisify(execFile);
    const runs: { windowToRow: number; startToRow: number }[] = [];
    for (let attempt = 0; attempt < RUNS; attempt += 1) {
      host = await launchHost(script(false, session), {}, { home });
      // The first moment a window of the host is on screen (xdotool polled back to back).
      let shownAt = 0;
      while (shownAt === 0) {
        const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--pid", String(host.pid)]).catch(() => ({ stdout: "" }));
        if (stdout.trim()) shownAt = Date.now();
      }
      const firstRow = (await host.waitFor("firstRow", 30_000).catch((error: unknown) => {
        throw new Error(`${String(error)}\n${host?.output() ?? ""}`);
      })) as { at: number; sinceStart: number };
      await host.waitFor("notice", 30_000);
      runs.push({ windowToRow: firstRow.at - shownAt, startToRow: round(firstRow.sinceStart) });
      await host.kill();
    }
    const figures = {
      runs,
      windowToRowMedian: median(runs.map((r) => r.windowToRow)),
      windowToRowMax: Math.max(...runs.map((r) => r.windowToRow)),
      documentStartToRowMedian: median(runs.map((r) => r.startToRow)),
    };
    console.log(JSON.stringify(figures, null, 2));
    await saveFigures("offline-desktop.json", figures);
  }, 300_000);
});

/** Uploads `count` generated songs of `seconds` each into the demo space and puts them into a new playlist; answers its name. */
async function seedPinnedPlaylist(serviceUrl: string, count: number, seconds: number): Promise<string> {
  const { call, accessToken, singer } = await demoSession(serviceUrl);
  const titles = Array.from({ length: count }, (_, index) => `离线曲目 ${String(index + 1).padStart(2, "0")}`);
  for (const [index, title] of titles.entries()) {
    const form = new FormData();
    form.append("file", new Blob([sineWav(seconds, 16_000, 330 + index * 20)], { type: "audio/wav" }), `${title}.wav`);
    form.append("title", title);
    form.append("singerId", String(singer.id));
    await call("POST", "/api/songs/upload", form, accessToken);
  }
  const listed = await call<{ list: { id: number; title: string }[] }>("GET", `/api/songs?pageNum=1&pageSize=${count + 100}`, undefined, accessToken);
  const ids = titles.map((title) => listed.list.find((song) => song.title === title)?.id ?? 0);
  const name = `离线${count}首`;
  const playlist = await call<{ id: number }>("POST", "/api/playlists", { name }, accessToken);
  await call("POST", `/api/playlists/${playlist.id}/songs`, { songIds: ids }, accessToken);
  return name;
}

interface PinnedParams {
  serviceUrl: string;
  control: string;
  phone: string;
  password: string;
  playlist: string;
  songs: number;
  seconds: number;
}

/** Runs inside the host's main window: saves the playlist, stops the service, plays it through and reports what sounded. */
function pinnedScript(page: PageKit, params: PinnedParams) {
  localStorage.setItem("music.baseUrl", params.serviceUrl);
  // Played once through: the queue stops after its last song.
  localStorage.setItem("music.player.preferences", JSON.stringify({ volume: 1, playMode: "sequential", desktopLyricsOpen: false }));
  const { report, until, button } = page;
  // Media events of every audio element (the player hands over between two).
  const events: { type: string; at: number; src: string }[] = [];
  for (const type of ["playing", "ended", "waiting", "error"]) {
    document.addEventListener(type, (event) => {
      const target = event.target as HTMLMediaElement;
      if (target instanceof HTMLMediaElement) events.push({ type, at: performance.now(), src: target.currentSrc });
    }, true);
  }
  return (async () => {
    await page.signIn(params);
    await until("library", () => document.querySelector(".library-page .library-song-row"));
    const nav = [...document.querySelectorAll<HTMLButtonElement>(".nav-item")].find((b) => b.textContent?.includes("我的音乐"));
    (nav ?? (await until("my music", () => document.querySelector<HTMLButtonElement>('.nav-item[aria-label="我的音乐"]')))).click();
    (await button("歌单")).click();
    (await until("playlist card", () =>
      [...document.querySelectorAll<HTMLButtonElement>(".library-card")].find((b) => b.textContent?.includes(params.playlist)))).click();
    // The table paints the rows in view; the head counts them all.
    await until("playlist rows", () =>
      document.querySelector(".playlist-detail-page .library-song-row") && document.querySelector(".playlist-detail-page")?.textContent?.includes(`${params.songs} 首歌`));
    (await button("离线保存")).click();
    const savedAt = performance.now();
    await until("saved", () => document.querySelector(".offline-save-notice")?.textContent?.includes(`已离线保存 ${params.songs} 首歌曲`), 180_000);
    const saveMs = performance.now() - savedAt;

    await fetch(`${params.control}/stop`);
    (await button("刷新")).click();
    await until("outage notice", () => document.querySelector(".outage-notice"));
    const title = () => document.querySelector(".player-bar .player-title")?.textContent ?? "";
    const titles: string[] = [];
    const watch = setInterval(() => {
      const now = title();
      if (now && now !== titles.at(-1)) titles.push(now);
    }, 20);
    events.length = 0;
    // A real click: the media element plays on a user's gesture.
    await page.realClick(await button("播放全部"));
    // Each song's start: the first "playing" of its stream address. The
    // player hands over to a second element as a song ends, so only the last
    // song's end is certain to fire "ended".
    const starts = () => {
      const seen = new Map<string, number>();
      for (const event of events) if (event.type === "playing" && !seen.has(event.src)) seen.set(event.src, event.at);
      return [...seen.entries()];
    };
    const lastEnd = () => {
      const all = starts();
      const last = all.length >= params.songs ? all[params.songs - 1][0] : "";
      return last ? events.find((event) => event.type === "ended" && event.src === last) : undefined;
    };
    await until("played through", () => lastEnd(), (params.songs * params.seconds + 60) * 1000).catch((error) => {
      report("diag", { titles, events: events.map((event) => `${event.type}@${Math.round(event.at)}:${event.src.slice(-40)}`) });
      throw error;
    });
    clearInterval(watch);
    const begun = starts().map(([, at]) => at);
    // Start to start, less the song's length: the silence (or overlap, below 0) between two songs.
    const gaps = begun.slice(1).map((at, index) => at - begun[index] - params.seconds * 1000);
    const shown = titles.filter((each) => each.startsWith("离线曲目"));
    report("played", {
      saveMs: Math.round(saveMs),
      songs: begun.length,
      titlesInOrder: shown.length === params.songs && shown.every((each, index) => each.endsWith(String(index + 1).padStart(2, "0"))),
      wallMs: Math.round((lastEnd()?.at ?? 0) - begun[0]),
      lengthMs: params.songs * params.seconds * 1000,
      gaps: gaps.map(Math.round),
      waiting: events.filter((event) => event.type === "waiting").length,
      errors: events.filter((event) => event.type === "error").length,
      fromHostStreams: starts().every(([src]) => src.includes("/streams/")),
    });
  })();
}

describe.skipIf(!canRunHost)("a playlist saved for offline in the desktop host", () => {
  it(`${PINNED} saved songs of ${PINNED_SECONDS} s play through with the service stopped`, async () => {
    service = await startService();
    const playlist = await seedPinnedPlaylist(service.url, PINNED, PINNED_SECONDS);
    relay = await startRelay(service.url);
    const params: PinnedParams = {
      serviceUrl: relay.url,
      control: relay.control,
      phone: DEMO_PHONE,
      password: DEMO_PASSWORD,
      playlist,
      songs: PINNED,
      seconds: PINNED_SECONDS,
    };
    host = await launchHost(() => inMainWindow(pinnedScript, params), HEADLESS_AUDIO_ENV);
    const played = (await host.waitServingClicks("played", (PINNED * PINNED_SECONDS + 300) * 1000)) as { songs: number; gaps: number[] };
    const figures = {
      ...played,
      gapMedian: played.gaps.length ? median(played.gaps) : null,
      gapMax: played.gaps.length ? Math.max(...played.gaps) : null,
    };
    console.log(JSON.stringify(figures, null, 2));
    await saveFigures("offline-pinned.json", figures);
    expect(played.songs).toBe(PINNED);
  }, (PINNED * PINNED_SECONDS + 400) * 1000);
});
