// Playlist benchmarks (figures, not pass/fail timings), in browser preview
// and in the desktop host (WebKitGTK under Xvfb; real pointer drags through
// xdotool), against the reference service on loopback:
//  - a playlist of 2,000 songs: the press on its card on the my-music page to
//    the frame in which its rows are in the page (first open reads the
//    playlist; later opens show the cached copy while reading it again);
//  - a real mouse drag of a row: the drop to the frame that shows
//    "歌单顺序已更新。" (one PUT with the whole order of 2,000 ids).
//
//   npm run build   (and the host: cmake --build build/cmake --target sonwick_test_host)
//   bash -c '. scripts/xvfb.sh; SONWICK_SERVICE_BIN=build/cmake/service/sonwick-service \
//     npx vitest run --config e2e/bench/vitest.bench.config.ts music.perf.ts'
// Without a display the desktop part is skipped.
//
// BENCH_PLAYLIST_SONGS (2000), BENCH_OPEN_RUNS (5), BENCH_DROP_RUNS (5).
// Figures are printed and written to build/bench/music.json and
// build/bench/music-desktop.json.
import { mkdir, writeFile } from "node:fs/promises";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, describe, expect, it } from "vitest";
import { canRunHost, launchHost } from "../support/host";
import { DEMO_PASSWORD, DEMO_PHONE, startService, startStack, type Stack } from "../support/stack";
import { demoAccount, type Account } from "../support/desktop";
import { inMainWindow, type PageKit } from "../support/page";

const repoRoot = resolve(fileURLToPath(new URL("../..", import.meta.url)));
const SONGS = Number(process.env.BENCH_PLAYLIST_SONGS ?? 2000);
const OPEN_RUNS = Number(process.env.BENCH_OPEN_RUNS ?? 5);
const DROP_RUNS = Number(process.env.BENCH_DROP_RUNS ?? 5);
const PLAYLIST = "长歌单";

interface Envelope<T> {
  code: number;
  message?: string;
  data: T;
}

/** A 16-bit mono PCM WAV of `seconds` of a quiet tone at 8 kHz. */
function wav(seconds: number): Buffer {
  const rate = 8_000;
  const dataLength = Math.round(seconds * rate) * 2;
  const data = Buffer.alloc(dataLength);
  for (let i = 0; i < dataLength / 2; i += 1) data.writeInt16LE(Math.round(Math.sin((2 * Math.PI * 440 * i) / rate) * 3_000), i * 2);
  const header = Buffer.alloc(44);
  header.write("RIFF", 0, "ascii");
  header.writeUInt32LE(36 + dataLength, 4);
  header.write("WAVEfmt ", 8, "ascii");
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36, "ascii");
  header.writeUInt32LE(dataLength, 40);
  return Buffer.concat([header, data]);
}

/** Uploads songs up to SONGS and puts every song of the space into one new playlist. */
async function seedPlaylist(serviceUrl: string): Promise<void> {
  const call = async <T>(method: string, path: string, body?: unknown, token?: string): Promise<T> => {
    const headers: Record<string, string> = {};
    if (token) headers.Authorization = `Bearer ${token}`;
    let payload: BodyInit | undefined;
    if (body instanceof FormData) payload = body;
    else if (body !== undefined) {
      headers["Content-Type"] = "application/json";
      payload = JSON.stringify(body);
    }
    const response = await fetch(serviceUrl + path, { method, headers, body: payload });
    const envelope = (await response.json()) as Envelope<T>;
    if (envelope.code !== 200) throw new Error(`${method} ${path}: ${envelope.code} ${envelope.message ?? ""}`);
    return envelope.data;
  };
  const { accessToken: token } = await call<{ accessToken: string }>("POST", "/api/auth/login", {
    phone: DEMO_PHONE,
    password: DEMO_PASSWORD,
    loginType: "password",
  });
  const singers = await call<{ id: number }[] | { list: { id: number }[] }>("GET", "/api/singers?pageNum=1&pageSize=20", undefined, token);
  const singerIds = (Array.isArray(singers) ? singers : singers.list).map((singer) => singer.id);
  const existing = await call<{ total: number }>("GET", "/api/songs?pageNum=1&pageSize=1", undefined, token);
  const file = wav(0.25);
  const titles = Array.from({ length: Math.max(0, SONGS - existing.total) }, (_, i) => `长歌单曲目 ${String(i + 1).padStart(4, "0")}`);
  let next = 0;
  const worker = async () => {
    while (next < titles.length) {
      const title = titles[next++];
      const form = new FormData();
      form.append("file", new Blob([file], { type: "audio/wav" }), `${title}.wav`);
      form.append("title", title);
      form.append("singerId", String(singerIds[next % singerIds.length]));
      await call("POST", "/api/songs/upload", form, token);
    }
  };
  await Promise.all([worker(), worker(), worker(), worker()]);

  const ids: number[] = [];
  for (let page = 1; ids.length < SONGS; page += 1) {
    const answer = await call<{ list: { id: number }[] }>("GET", `/api/songs?pageNum=${page}&pageSize=100`, undefined, token);
    if (answer.list.length === 0) break;
    ids.push(...answer.list.map((song) => song.id));
  }
  await call("POST", "/api/playlists", { name: PLAYLIST }, token);
  const playlists = await call<{ id: number; name: string }[]>("GET", "/api/playlists?pageNum=1&pageSize=50", undefined, token);
  const playlist = playlists.find((item) => item.name === PLAYLIST)!;
  await call("POST", `/api/playlists/${playlist.id}/songs`, { songIds: ids.slice(0, SONGS) }, token);
}

function stats(values: number[]) {
  const sorted = [...values].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  return { runs: values.map((value) => Math.round(value)), median: Math.round(median), max: Math.round(sorted[sorted.length - 1]) };
}

let stack: Stack | undefined;
afterAll(async () => {
  await stack?.close();
});

describe("playlist benchmarks", () => {
  it(`browser preview: a ${SONGS}-song playlist opens, and a dropped row is saved`, async () => {
    stack = await startStack();
    const seedStart = Date.now();
    await seedPlaylist(stack.serviceUrl);
    const seedMs = Date.now() - seedStart;
    const { page } = stack;
    await page.goto(stack.appUrl);
    await stack.signIn();

    const open: number[] = [];
    for (let run = 0; run < OPEN_RUNS; run += 1) {
      await page.locator(".sidebar").getByRole("button", { name: "我的音乐", exact: true }).click();
      const myMusic = page.locator(".my-music-page");
      await myMusic.getByRole("tab", { name: "歌单" }).click();
      await myMusic.locator(".library-card", { hasText: PLAYLIST }).waitFor();
      open.push(
        await page.evaluate(async (name) => {
          const card = [...document.querySelectorAll<HTMLElement>(".my-music-page .library-card")].find((element) =>
            element.textContent?.includes(name),
          )!;
          const start = performance.now();
          card.click();
          for (;;) {
            const now = await new Promise<number>((done) => requestAnimationFrame(() => done(performance.now())));
            const row = document.querySelector(".playlist-detail-page .library-song-row");
            if (row && row.getBoundingClientRect().height > 0) return now - start;
            if (now - start > 30_000) throw new Error("rows never showed");
          }
        }, PLAYLIST),
      );
    }

    const detail = page.locator(".playlist-detail-page");
    await detail.getByText(`${SONGS} 首歌`).waitFor();
    const rowsInPage = await detail.locator(".library-song-row").count();
    const drop: number[] = [];
    for (let run = 0; run < DROP_RUNS; run += 1) {
      const rows = detail.locator(".library-song-row");
      const handle = rows.nth(0).getByTitle("拖拽调整顺序");
      const from = (await handle.boundingBox())!;
      const to = (await rows.nth(1).boundingBox())!;
      await page.evaluate(() => {
        const state = window as unknown as { __dropAt?: number; __savedAt?: Promise<number> };
        state.__dropAt = undefined;
        document.addEventListener("drop", () => (state.__dropAt = performance.now()), { capture: true, once: true });
        state.__savedAt = new Promise<number>((done) => {
          const check = () => {
            const line = document.querySelector(".playlist-detail-page .library-success");
            if (state.__dropAt !== undefined && line?.textContent?.includes("歌单顺序已更新。")) done(performance.now());
            else requestAnimationFrame(check);
          };
          requestAnimationFrame(check);
        });
      });
      await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
      await page.mouse.down();
      await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2 + 6, { steps: 2 });
      await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 5 });
      await page.mouse.up();
      drop.push(
        await page.evaluate(async () => {
          const state = window as unknown as { __dropAt?: number; __savedAt?: Promise<number> };
          const savedAt = await state.__savedAt!;
          return savedAt - state.__dropAt!;
        }),
      );
      // The next drop starts from a fresh success line.
      await detail.getByRole("button", { name: /刷新/ }).click();
      await detail.locator(".library-success").waitFor({ state: "detached" });
    }

    const figures = {
      userAgent: await page.evaluate(() => navigator.userAgent),
      songs: SONGS,
      rowsInPage,
      seedMs,
      openToRowsMs: { first: Math.round(open[0]), cached: stats(open.slice(1)) },
      dropToSavedMs: stats(drop),
    };
    console.log(JSON.stringify(figures, null, 2));
    await mkdir(join(repoRoot, "build/bench"), { recursive: true });
    await writeFile(join(repoRoot, "build/bench/music.json"), JSON.stringify(figures, null, 2));
    expect(drop).toHaveLength(DROP_RUNS);
  });

  it.skipIf(!canRunHost)(`desktop host: a ${SONGS}-song playlist opens, and a dropped row is saved`, async () => {
    const service = await startService();
    try {
      await seedPlaylist(service.url);
      const params = { ...demoAccount(service), playlist: PLAYLIST, openRuns: OPEN_RUNS, dropRuns: DROP_RUNS };
      const host = await launchHost(() => inMainWindow(desktopPlaylistScript, params));
      try {
        const result = (await host.waitServingClicks("figures", 600_000)) as { open: number[]; drop: (number | null)[]; userAgent: string };
        const drops = result.drop.filter((value): value is number => value !== null);
        const figures = {
          userAgent: result.userAgent,
          songs: SONGS,
          loadAverage: (await import("node:os")).loadavg().map((value) => Number(value.toFixed(2))),
          openToRowsMs: { first: Math.round(result.open[0]), cached: stats(result.open.slice(1)) },
          dropToSavedMs: drops.length ? stats(drops) : null,
          dropsNotSaved: result.drop.length - drops.length,
        };
        console.log(JSON.stringify(figures, null, 2));
        await mkdir(join(repoRoot, "build/bench"), { recursive: true });
        await writeFile(join(repoRoot, "build/bench/music-desktop.json"), JSON.stringify(figures, null, 2));
        expect(result.open).toHaveLength(OPEN_RUNS);
      } finally {
        await host.stop();
      }
    } finally {
      await service.stop();
    }
  });
});

interface DesktopParams extends Account {
  playlist: string;
  openRuns: number;
  dropRuns: number;
}

/** Runs inside the desktop host's main window from its start; reports through the console. */
function desktopPlaylistScript(page: PageKit, params: DesktopParams) {
  const { report, until, sleep, fill } = page;
  localStorage.setItem("music.baseUrl", params.serviceUrl);
  const frame = () => new Promise<number>((done) => requestAnimationFrame(() => done(performance.now())));
  const button = (label: string, root: ParentNode = document) =>
    [...root.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.title === label || b.textContent?.trim() === label);
  let requests = 0;

  const run = async () => {
    await page.signIn(params);
    await until("the library", () => document.querySelector(".library-page"));
    const open: number[] = [];
    for (let index = 0; index < params.openRuns; index += 1) {
      (await until("我的音乐", () => button("我的音乐", document.querySelector(".sidebar")!))).click();
      const page = await until("my music", () => document.querySelector(".my-music-page"));
      const tab = await until("the playlists tab", () =>
        [...page.querySelectorAll<HTMLElement>('[role="tab"]')].find((element) => element.textContent?.trim() === "歌单"),
      );
      tab.click();
      const card = await until("the playlist's card", () =>
        [...page.querySelectorAll<HTMLElement>(".library-card")].find((element) => element.textContent?.includes(params.playlist)),
      );
      await frame();
      const start = performance.now();
      card.click();
      for (;;) {
        const now = await frame();
        const row = document.querySelector(".playlist-detail-page .library-song-row");
        if (row && row.getBoundingClientRect().height > 0) {
          open.push(now - start);
          break;
        }
        if (now - start > 60_000) throw new Error("rows never showed");
      }
      await sleep(1500);
    }

    const detail = await until("the playlist", () => document.querySelector(".playlist-detail-page"));
    await until("the whole playlist", () => detail.textContent?.includes("首歌"));
    const drop: (number | null)[] = [];
    for (let index = 0; index < params.dropRuns; index += 1) {
      const rows = [...detail.querySelectorAll<HTMLElement>(".library-song-row")];
      const handle = rows[0].querySelector<HTMLElement>('[title="拖拽调整顺序"]')!;
      const from = handle.getBoundingClientRect();
      const to = rows[1].getBoundingClientRect();
      let dropAt: number | undefined;
      document.addEventListener("drop", () => (dropAt = performance.now()), { capture: true, once: true });
      requests += 1;
      report(`click-${requests}`, {
        x: from.left + from.width / 2,
        y: from.top + from.height / 2,
        to: { x: to.left + to.width / 2, y: to.top + to.height * 0.75 },
      });
      let savedAt: number | null = null;
      const end = performance.now() + 20_000;
      while (performance.now() < end) {
        const now = await frame();
        const line = detail.querySelector(".library-success");
        if (dropAt !== undefined && line?.textContent?.includes("歌单顺序已更新。")) {
          savedAt = now;
          break;
        }
      }
      drop.push(savedAt !== null && dropAt !== undefined ? savedAt - dropAt : null);
      const refresh = [...detail.querySelectorAll<HTMLButtonElement>("button")].find((b) => /刷新/.test(b.textContent ?? "") || /刷新/.test(b.title));
      refresh?.click();
      await until("a fresh success line", () => !detail.querySelector(".library-success"), 20_000).catch(() => undefined);
      await sleep(500);
    }
    report("figures", { open, drop, userAgent: navigator.userAgent });
  };
  return run();
}
