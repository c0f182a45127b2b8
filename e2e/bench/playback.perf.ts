// Playback and library benchmarks (figures, not pass/fail timings):
//  - the UI bundle's script size after gzip;
//  - double click to audible start of a 10 MB cloud song from the reference
//    service on loopback;
//  - render time of the library page with a full page of 50 songs and 100 singers.
// The in-page part runs in browser preview (Chromium) and, when a display and
// the host binary exist, in the desktop host (WebKitGTK).
//
//   npm run build
//   bash -c '. scripts/xvfb.sh; npx vitest run --config e2e/bench/vitest.bench.config.ts'
//
// Environment: SONWICK_SERVICE_BIN, SONWICK_HOST_BIN, SONWICK_CHROMIUM as for
// the e2e run; BENCH_PLAY_RUNS (default 5), BENCH_RENDER_RUNS (default 10);
// BENCH_DESKTOP_HOST=1 adds the desktop host's run, with real double clicks.
import { mkdir, readdir, readFile, writeFile } from "node:fs/promises";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";
import { afterAll, describe, expect, it } from "vitest";
import { canRunHost, launchHost, HEADLESS_AUDIO_ENV, type RunningHost } from "../support/host";
import { DEMO_PASSWORD, DEMO_PHONE, startService, startStack, type RunningService, type Stack } from "../support/stack";
import { benchInPage, type InPageParams, type InPageResult } from "./in-page";

const repoRoot = resolve(fileURLToPath(new URL("../..", import.meta.url)));
const BIG_TITLE = "十兆样本";
const OTHER_TITLE = "填充歌曲 01";
const BIG_BYTES = 10 * 1024 * 1024;
const params: InPageParams = {
  phone: DEMO_PHONE,
  password: DEMO_PASSWORD,
  bigTitle: BIG_TITLE,
  otherTitle: OTHER_TITLE,
  playRuns: Number(process.env.BENCH_PLAY_RUNS ?? 5),
  renderRuns: Number(process.env.BENCH_RENDER_RUNS ?? 10),
  realClicks: false,
};
const figures: Record<string, unknown> = {};

/** A 16-bit PCM WAV of a tone, `bytes` long in all. */
function wav(bytes: number, rate = 44_100, channels = 2): Buffer {
  const dataLength = Math.max(0, bytes - 44) & ~3;
  const data = Buffer.alloc(dataLength);
  for (let i = 0; i < dataLength / 2; i += 1) {
    data.writeInt16LE(Math.round(Math.sin((2 * Math.PI * 330 * Math.floor(i / channels)) / rate) * 8_000), i * 2);
  }
  const header = Buffer.alloc(44);
  header.write("RIFF", 0, "ascii");
  header.writeUInt32LE(36 + dataLength, 4);
  header.write("WAVEfmt ", 8, "ascii");
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(channels, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2 * channels, 28);
  header.writeUInt16LE(2 * channels, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36, "ascii");
  header.writeUInt32LE(dataLength, 40);
  return Buffer.concat([header, data]);
}

interface Envelope<T> {
  code: number;
  message?: string;
  data: T;
}

/** Tops the demo space up to a full page: 50 songs (one of them 10 MB) and 100 singers. */
async function seedLibrary(serviceUrl: string): Promise<void> {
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
  const auth = await call<{ accessToken: string }>("POST", "/api/auth/login", {
    phone: DEMO_PHONE,
    password: DEMO_PASSWORD,
    loginType: "password",
  });
  const token = auth.accessToken;
  const listed = <T>(data: T[] | { list: T[]; total?: number }) => (Array.isArray(data) ? data : data.list);

  const singers = listed(await call<{ id: number }[]>("GET", "/api/singers?pageNum=1&pageSize=100", undefined, token));
  for (let i = singers.length; i < 100; i += 1) {
    singers.push(await call<{ id: number }>("POST", "/api/singers", { name: `测试歌手 ${String(i).padStart(3, "0")}` }, token));
  }
  const songs = await call<{ list: unknown[]; total: number }>("GET", "/api/songs?pageNum=1&pageSize=50", undefined, token);
  const upload = async (title: string, file: Buffer, singerId: number) => {
    const form = new FormData();
    form.append("file", new Blob([file], { type: "audio/wav" }), `${title}.wav`);
    form.append("title", title);
    form.append("singerId", String(singerId));
    await call("POST", "/api/songs/upload", form, token);
  };
  await upload(BIG_TITLE, wav(BIG_BYTES), singers[0].id);
  const short = wav(2 * 8_000 * 2, 8_000, 1); // 2 s
  for (let i = songs.total + 1; i < 50; i += 1) {
    await upload(`填充歌曲 ${String(i - songs.total).padStart(2, "0")}`, short, singers[i % singers.length].id);
  }
}

function stats(values: number[]): { median: number; min: number; max: number; runs: number } {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length / 2;
  const median = sorted.length % 2 ? sorted[Math.floor(middle)] : (sorted[middle - 1] + sorted[middle]) / 2;
  const round = (n: number) => Math.round(n * 10) / 10;
  return { median: round(median), min: round(sorted[0]), max: round(sorted[sorted.length - 1]), runs: sorted.length };
}

function summarize(result: InPageResult) {
  return {
    userAgent: result.userAgent,
    songRows: result.songRows,
    singerCards: result.singerCards,
    signInToRowsMs: Math.round(result.signInToRows),
    singersFirstVisitMs: Math.round(result.singersFirst),
    singersTabMs: stats(result.singers),
    songsTabMs: stats(result.songs),
    dblclickToPlayingMs: stats(result.play.map((t) => t.playing)),
    dblclickToFirstTimeMs: stats(result.play.map((t) => t.firstTime)),
  };
}

afterAll(async () => {
  const folder = join(repoRoot, "build/bench");
  await mkdir(folder, { recursive: true });
  await writeFile(join(folder, "playback.json"), `${JSON.stringify(figures, null, 2)}\n`);
  console.log(`PLAYBACK-BENCH ${JSON.stringify(figures, null, 2)}`);
});

describe("playback and library benchmarks", () => {
  it("UI bundle size", async () => {
    const assets = join(repoRoot, "build/ui/assets");
    const files = (await readdir(assets)).filter((name) => name.endsWith(".js") || name.endsWith(".css"));
    expect(files.length).toBeGreaterThan(0);
    let script = 0;
    let scriptGzip = 0;
    let style = 0;
    let styleGzip = 0;
    for (const name of files) {
      const bytes = await readFile(join(assets, name));
      const zipped = gzipSync(bytes, { level: 9 }).length;
      if (name.endsWith(".js")) {
        script += bytes.length;
        scriptGzip += zipped;
      } else {
        style += bytes.length;
        styleGzip += zipped;
      }
    }
    figures.bundle = { scriptFiles: files.filter((n) => n.endsWith(".js")).length, script, scriptGzip, style, styleGzip };
  });

  it("browser preview (Chromium): library render and double click to audible start", async () => {
    let stack: Stack | undefined;
    try {
      stack = await startStack();
      await seedLibrary(stack.serviceUrl);
      await stack.page.goto(stack.appUrl);
      const result = await stack.page.evaluate(benchInPage, params);
      figures.chromium = summarize(result);
      expect(result.songRows).toBe(50);
      expect(result.singerCards).toBe(100);
    } finally {
      await stack?.close();
    }
  });

  it.skipIf(!canRunHost || process.env.BENCH_DESKTOP_HOST !== "1")("desktop host (WebKitGTK): library render and double click to audible start", async () => {
    let service: RunningService | undefined;
    let host: RunningHost | undefined;
    try {
      service = await startService();
      await seedLibrary(service.url);
      const serviceUrl = service.url;
      host = await launchHost(
        () => `(() => {
  const ipc = window.__SONWICK_IPC__;
  if (!ipc || ipc.label !== "main") return;
  localStorage.setItem("music.baseUrl", ${JSON.stringify(serviceUrl)});
  const report = (key, value) => console.log("SONWICK-TEST " + JSON.stringify({ key, value }));
  const benchInPage = ${benchInPage.toString()};
  const start = () => benchInPage(${JSON.stringify({ ...params, realClicks: true })}).then(
    (result) => report("result", result),
    (error) => report("error", String(error)),
  );
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
})();\n`,
        HEADLESS_AUDIO_ENV,
      );
      const result = (await host.waitServingClicks("result", 300_000)) as InPageResult;
      figures.desktopHost = summarize(result);
      expect(result.songRows).toBe(50);
      expect(result.singerCards).toBe(100);
    } finally {
      await host?.stop();
      await service?.stop();
    }
  });
});
