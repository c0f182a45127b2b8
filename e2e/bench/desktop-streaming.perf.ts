// Cloud playback over a slow link in the desktop host (figures, not
// pass/fail). The reference service sits behind the throttling relay of
// support/relay.ts (rate and delay per direction); two 20 MB FLAC songs are
// uploaded to it. Per link, with a fresh host (empty audio cache):
//
// - first sound: the real double click on a row (its event time) to the
//   first moment the element's position is above 0 (polled every 4 ms);
// - the streaming floor, in the same page and run: a plain <audio> element
//   streaming a static copy of the same file from a range-answering server
//   behind a relay with the same rate and delay;
// - "下一曲" after 30 s of play: the press to the next song's first sound;
// - replay of a song played before: the double click to the first sound, and
//   the stream bytes the relay passed meanwhile (0: played from the cache);
// - the gap at a natural end, from the elements' timestamps: the ending
//   song's position reaching its length to the next song's position 0 (both
//   extrapolated from readings every few ms), in list loop, then in random
//   play (whose next song is drawn ahead, so that it too is loaded into the
//   second element); and, as measured before, `ended` to the next song's
//   position above 0.
//
// A second phase plays a 200 MB song and reads the memory of the host's
// processes (see below).
//
//   npm run build && cmake --build build/cmake --target sonwick_test_host
//   bash -c '. scripts/xvfb.sh; npx vitest run --config e2e/bench/vitest.bench.config.ts desktop-streaming'
import { execFile } from "node:child_process";
import { createReadStream } from "node:fs";
import { mkdir, mkdtemp, readdir, readFile, rm, stat, writeFile } from "node:fs/promises";
import { createServer, type Server } from "node:http";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { afterAll, describe, it } from "vitest";
import { canRunHost, HEADLESS_AUDIO_ENV, launchHost, type RunningHost } from "../support/host";
import { startRelay, type Relay } from "../support/relay";
import { seedSongs as seed } from "./streaming-seed";
import { DEMO_PASSWORD, DEMO_PHONE, startService, type RunningService } from "../support/stack";

const run = promisify(execFile);
const repoRoot = resolve(fileURLToPath(new URL("../..", import.meta.url)));
const LINKS = [
  { name: "10 Mbit/s, 60 ms", rate: 10e6 / 8, delay: 30 },
  { name: "50 Mbit/s, 40 ms", rate: 50e6 / 8, delay: 20 },
];
const figures: Record<string, unknown> = {};

/** A static file answering byte ranges, as a plain streaming server does. */
async function startStatic(file: string): Promise<{ server: Server; url: string }> {
  const size = (await stat(file)).size;
  const server = createServer((request, response) => {
    const range = /^bytes=(\d+)-(\d*)$/.exec(request.headers.range ?? "");
    const headers = { "Content-Type": "audio/flac", "Accept-Ranges": "bytes", "Access-Control-Allow-Origin": "*" };
    if (!range) {
      response.writeHead(200, { ...headers, "Content-Length": size });
      createReadStream(file).pipe(response);
      return;
    }
    const first = Number(range[1]);
    const last = range[2] ? Math.min(Number(range[2]), size - 1) : size - 1;
    response.writeHead(206, { ...headers, "Content-Length": last - first + 1, "Content-Range": `bytes ${first}-${last}/${size}` });
    createReadStream(file, { start: first, end: last }).pipe(response);
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const address = server.address();
  if (!address || typeof address === "string") throw new Error("no port");
  return { server, url: `http://127.0.0.1:${address.port}/song.flac` };
}

interface Params {
  serviceUrl: string;
  control: string;
  floorUrl: string;
  phone: string;
  password: string;
  first: string;
  second: string;
  playSeconds: number;
}

/** Runs inside the main window's document, from its start. */
function streamingScript(params: Params): void {
  const ipc = (window as unknown as { __SONWICK_IPC__?: { label: string } }).__SONWICK_IPC__;
  if (!ipc || ipc.label !== "main") return;
  const report = (key: string, value: unknown) => console.log(`SONWICK-TEST ${JSON.stringify({ key, value })}`);
  localStorage.setItem("music.baseUrl", params.serviceUrl);
  const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));
  const until = async <T>(what: string, find: () => T | null | undefined | false, ms = 120_000, every = 4) => {
    const end = Date.now() + ms;
    for (;;) {
      const found = find();
      if (found) return found;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await sleep(every);
    }
  };
  const fill = (input: HTMLInputElement, value: string) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set?.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  };
  let clicks = 0;
  let lastClickAt = -Infinity;
  const realClick = async (element: HTMLElement, count: number) => {
    // A press near the last one, soon after it, would count as its third click.
    await sleep(Math.max(0, lastClickAt + 1_000 - performance.now()));
    element.scrollIntoView({ block: "center" });
    await sleep(100);
    const rect = element.getBoundingClientRect();
    clicks += 1;
    const across = clicks % 2 ? 0.4 : 0.6;
    report(`click-${clicks}`, { x: rect.left + rect.width * across, y: rect.top + rect.height / 2, count });
  };
  const nextEvent = (type: string) =>
    new Promise<number>((done) =>
      document.addEventListener(
        type,
        (event) => {
          lastClickAt = performance.now();
          done(event.timeStamp);
        },
        { capture: true, once: true },
      ),
    );
  const counts = async () =>
    (await (await fetch(`${params.control}/counts`)).json()) as { streamBytes: number; bySong: Record<string, number> };

  const runBench = async () => {
    fill(await until("phone field", () => document.querySelector<HTMLInputElement>('input[placeholder="请输入手机号"]'), 30_000, 50), params.phone);
    fill(await until("password field", () => document.querySelector<HTMLInputElement>('input[placeholder="请输入密码"]'), 30_000, 50), params.password);
    (await until("submit", () => document.querySelector<HTMLButtonElement>('button[type="submit"]'), 30_000, 50)).click();
    await until("library", () => document.querySelector(".library-page .library-song-row"), 60_000, 50);
    const bar = await until("player bar", () => document.querySelector(".player-bar"));
    const audio = await until("media element", () => document.querySelector<HTMLAudioElement>(".player-bar audio"));
    const row = (title: string) =>
      until(`row ${title}`, () => [...document.querySelectorAll<HTMLElement>(".library-song-row")].find((r) => r.textContent?.includes(title)), 30_000, 50);
    const title = () => bar.querySelector(".player-title")?.textContent ?? "";
    const sounding = (name: string) => until(`${name} sounding`, () => title() === name && !audio.paused && audio.currentTime > 0 && performance.now());

    // First sound of a song never played.
    const firstRow = await row(params.first);
    const clicked = nextEvent("dblclick");
    await realClick(firstRow, 2);
    const firstClick = await clicked;
    const firstSound = (await sounding(params.first)) - firstClick;
    report("firstSound", firstSound);

    // "下一曲" after some time of play.
    await sleep(params.playSeconds * 1000);
    const next = await until("next button", () => bar.querySelector<HTMLButtonElement>('button[aria-label="下一曲"]'));
    const pressed = nextEvent("click");
    await realClick(next, 1);
    const pressAt = await pressed;
    const nextTitle = await until("next title", () => (title() !== params.first ? title() : null));
    const nextSound = (await until("next sounding", () => !audio.paused && audio.currentTime > 0 && performance.now())) - pressAt;
    report("next", { title: nextTitle, ms: nextSound });

    // Replay of the first song: from the cache.
    const before = await counts();
    const replayRow = await row(params.first);
    const replayClicked = nextEvent("dblclick");
    await realClick(replayRow, 2);
    const replayClick = await replayClicked;
    const replaySound = (await sounding(params.first)) - replayClick;
    await sleep(1000);
    const after = await counts();
    const bySong: Record<string, number> = {};
    for (const [id, bytes] of Object.entries(after.bySong)) {
      if (bytes !== (before.bySong[id] ?? 0)) bySong[id] = bytes - (before.bySong[id] ?? 0);
    }
    report("replay", { ms: replaySound, streamBytes: after.streamBytes - before.streamBytes, bySong });

    // The streaming floor: a plain element on the same link.
    audio.pause();
    const floor = new Audio();
    const floorStart = performance.now();
    floor.src = params.floorUrl;
    void floor.play();
    const floorSound = (await until("floor sounding", () => !floor.paused && floor.currentTime > 0 && performance.now())) - floorStart;
    floor.pause();
    floor.removeAttribute("src");
    floor.load();
    report("floor", floorSound);

    // The gap at a natural end, from the elements' own clocks: the moment
    // the ending song's position reaches its length (extrapolated from its
    // last reading) to the moment the next song's position was 0 (its first
    // reading above 0 less that position). The files hold no silence at
    // either end. Negative: the next song started before the other ended.
    const gapAtEnd = async () => {
      const outgoing = document.querySelector<HTMLAudioElement>(".player-bar audio")!;
      const from = title();
      const source = outgoing.src;
      const length = outgoing.duration;
      let endedAt = Number.NaN;
      let endAt = Number.NaN;
      outgoing.addEventListener("ended", () => (endedAt = performance.now()), { once: true });
      outgoing.currentTime = Math.max(0, length - 6);
      const deadline = performance.now() + 30_000;
      while (performance.now() < deadline) {
        const now = performance.now();
        const at = outgoing.currentTime;
        if (title() === from && !outgoing.paused && at > length - 6 && at < length) endAt = now + (length - at) * 1000;
        for (const element of document.querySelectorAll<HTMLAudioElement>(".player-bar audio")) {
          const position = element.currentTime;
          if (title() === from || element.paused || position <= 0 || position >= 3) continue;
          // The second element may sound before the first one's `ended`.
          // None comes when the ending element was given the song after
          // next before its last milliseconds ran out (a next song shorter
          // than the time the fetch ahead starts before an end).
          await until("ended", () => !Number.isNaN(endedAt) || !outgoing.src.includes(source), 5_000);
          return {
            silenceMs: Math.round(now - position * 1000 - endAt),
            endedToSoundMs: Number.isNaN(endedAt) ? null : Math.round(now - endedAt),
            secondElement: element !== outgoing,
            next: title(),
          };
        }
        await sleep(2);
      }
      throw new Error("no next song after the end");
    };
    await audio.play();
    report("gap", await gapAtEnd());
    // The same in random play.
    (await until("mode button", () => bar.querySelector<HTMLButtonElement>('button[aria-label="列表循环"]'))).click();
    (await until("random", () => [...document.querySelectorAll<HTMLElement>(".mode-popover [role=\"menuitemradio\"]")].find((item) => item.textContent?.includes("随机播放")))).click();
    await sleep(7_000);
    report("gapRandom", await gapAtEnd());
    document.querySelector<HTMLAudioElement>(".player-bar audio")?.pause();
    report("done", true);
  };
  const start = () => void runBench().catch((error: unknown) => report("error", String(error)));
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
}

interface MemoryParams {
  serviceUrl: string;
  phone: string;
  password: string;
  title: string;
  idleSeconds: number;
  playSeconds: number;
}

/** Runs inside the main window's document: signs in, waits, plays the song and lets it play. */
function memoryScript(params: MemoryParams): void {
  const ipc = (window as unknown as { __SONWICK_IPC__?: { label: string } }).__SONWICK_IPC__;
  if (!ipc || ipc.label !== "main") return;
  const report = (key: string, value: unknown) => console.log(`SONWICK-TEST ${JSON.stringify({ key, value })}`);
  localStorage.setItem("music.baseUrl", params.serviceUrl);
  const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));
  const until = async <T>(what: string, find: () => T | null | undefined | false, ms = 60_000) => {
    const end = Date.now() + ms;
    for (;;) {
      const found = find();
      if (found) return found;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await sleep(50);
    }
  };
  const fill = (input: HTMLInputElement, value: string) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set?.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const runBench = async () => {
    fill(await until("phone field", () => document.querySelector<HTMLInputElement>('input[placeholder="请输入手机号"]')), params.phone);
    fill(await until("password field", () => document.querySelector<HTMLInputElement>('input[placeholder="请输入密码"]')), params.password);
    (await until("submit", () => document.querySelector<HTMLButtonElement>('button[type="submit"]'))).click();
    const row = await until("row", () =>
      [...document.querySelectorAll<HTMLElement>(".library-page .library-song-row")].find((r) => r.textContent?.includes(params.title)),
    );
    report("ready", true);
    await sleep(params.idleSeconds * 1000);
    row.scrollIntoView({ block: "center" });
    await sleep(100);
    const rect = row.getBoundingClientRect();
    report("click-1", { x: rect.left + rect.width * 0.4, y: rect.top + rect.height / 2, count: 2 });
    const audio = await until("media element", () => document.querySelector<HTMLAudioElement>(".player-bar audio"));
    const title = () => document.querySelector(".player-bar .player-title")?.textContent ?? "";
    await until("sounding", () => title() === params.title && !audio.paused && audio.currentTime > 0);
    report("playing", { duration: audio.duration });
    await sleep(params.playSeconds * 1000);
    report("position", audio.currentTime);
    audio.pause();
    report("done", true);
  };
  const start = () => void runBench().catch((error: unknown) => report("error", String(error)));
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
}

type Memory = Record<string, { pss: number; private: number }>;

/** PSS and private memory in MiB of every process of the host's run (host, web and network processes), by kind. */
async function memoryOfRun(home: string): Promise<Memory> {
  const result: Memory = {};
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const environ = await readFile(`/proc/${entry}/environ`, "latin1");
      if (!environ.includes(`XDG_DATA_HOME=${home}/data\0`)) continue;
      const [command, rollup] = await Promise.all([
        readFile(`/proc/${entry}/cmdline`, "utf8"),
        readFile(`/proc/${entry}/smaps_rollup`, "utf8"),
      ]);
      const kind = command.includes("WebKitWebProcess") ? "web" : command.includes("WebKitNetworkProcess") ? "network" : "host";
      const field = (name: string) => Number(new RegExp(`^${name}:\\s+(\\d+)`, "m").exec(rollup)?.[1] ?? 0) / 1024;
      const held = result[kind] ?? { pss: 0, private: 0 };
      held.pss += field("Pss");
      held.private += field("Private_Clean") + field("Private_Dirty");
      result[kind] = held;
    } catch {
      // ended meanwhile
    }
  }
  return result;
}

const total = (memory: Memory, field: "pss" | "private") => Object.values(memory).reduce((sum, value) => sum + value[field], 0);
const summary = (memory: Memory) => ({
  pss: Math.round(total(memory, "pss")),
  private: Math.round(total(memory, "private")),
  byProcess: Object.fromEntries(Object.entries(memory).map(([kind, value]) => [kind, { pss: Math.round(value.pss), private: Math.round(value.private) }])),
});

afterAll(async () => {
  const folder = join(repoRoot, "build/bench");
  await mkdir(folder, { recursive: true });
  await writeFile(join(folder, "desktop-streaming.json"), `${JSON.stringify(figures, null, 2)}\n`);
  console.log(`STREAMING-BENCH ${JSON.stringify(figures, null, 2)}`);
});

describe.skipIf(!canRunHost)("cloud playback over a slow link, desktop host", () => {
  it.each(LINKS)("$name", async (link) => {
    const folder = await mkdtemp(join(tmpdir(), "sonwick-bench-stream-"));
    let service: RunningService | undefined;
    let relay: Relay | undefined;
    let floorRelay: Relay | undefined;
    let floor: { server: Server; url: string } | undefined;
    let host: RunningHost | undefined;
    try {
      const file = join(folder, "song.flac");
      await run("ffmpeg", ["-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "anoisesrc=d=185:c=pink:r=44100:a=0.3", "-ac", "2", "-c:a", "flac", "-y", file]);
      service = await startService();
      const titles = await seed(service.url, file, ["慢速链路 乙", "慢速链路 甲"]);
      relay = await startRelay(service.url, { rate: link.rate, delay: link.delay });
      floor = await startStatic(file);
      floorRelay = await startRelay(new URL(floor.url).origin, { rate: link.rate, delay: link.delay });
      const params: Params = {
        serviceUrl: relay.url,
        control: relay.control,
        floorUrl: `${floorRelay.url}/song.flac`,
        phone: DEMO_PHONE,
        password: DEMO_PASSWORD,
        first: "慢速链路 甲",
        second: "慢速链路 乙",
        playSeconds: 30,
      };
      host = await launchHost(() => `(${streamingScript.toString()})(${JSON.stringify(params)});\n`, HEADLESS_AUDIO_ENV);
      await host.waitServingClicks("done", 400_000);
      figures[link.name] = {
        fileBytes: (await stat(file)).size,
        firstSoundMs: Math.round(host.reports.get("firstSound") as number),
        floorMs: Math.round(host.reports.get("floor") as number),
        next: host.reports.get("next"),
        replay: (() => {
          const replay = host.reports.get("replay") as { ms: number; streamBytes: number; bySong: Record<string, number> };
          const bytesBySong = Object.fromEntries(Object.entries(replay.bySong).map(([id, bytes]) => [titles[id] ?? id, bytes]));
          return { ms: Math.round(replay.ms), streamBytes: replay.streamBytes, bytesBySong };
        })(),
        gapAtEnd: host.reports.get("gap"),
        gapAtEndRandom: host.reports.get("gapRandom"),
      };
    } finally {
      await host?.stop();
      await relay?.stop();
      await floorRelay?.stop();
      await new Promise<void>((done) => (floor ? floor.server.close(() => done()) : done()));
      await service?.stop();
      await rm(folder, { recursive: true, force: true });
    }
  });
});

// Memory while a 200 MB song plays: the service on loopback without a
// relay, so that the host fetches the whole file while it plays. PSS and
// private memory summed over the host's processes (host, web process,
// network process) once the library has shown and before the double click,
// then every second for the first minute of play (the largest and the last).
describe.skipIf(!canRunHost)("memory while a 200 MB cloud song plays, desktop host", () => {
  it("200 MB FLAC", async () => {
    const folder = await mkdtemp(join(tmpdir(), "sonwick-bench-memory-"));
    let service: RunningService | undefined;
    let host: RunningHost | undefined;
    try {
      const file = join(folder, "long.flac");
      await run("ffmpeg", ["-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "anoisesrc=d=1850:c=pink:r=44100:a=0.3", "-ac", "2", "-c:a", "flac", "-y", file]);
      service = await startService();
      const title = "两百兆的歌";
      await seed(service.url, file, [title]);
      const params: MemoryParams = { serviceUrl: service.url, phone: DEMO_PHONE, password: DEMO_PASSWORD, title, idleSeconds: 8, playSeconds: 60 };
      host = await launchHost(() => `(${memoryScript.toString()})(${JSON.stringify(params)});\n`, HEADLESS_AUDIO_ENV);
      const running = host;
      const serving = running.waitServingClicks("done", 300_000);
      await running.waitFor("ready", 120_000);
      // Settled once the library has shown.
      await new Promise((done) => setTimeout(done, (params.idleSeconds - 2) * 1000));
      const before = await memoryOfRun(running.home);
      await running.waitFor("playing", 120_000);
      let peak = before;
      let last = before;
      while (!running.reports.has("position")) {
        await new Promise((done) => setTimeout(done, 1000));
        last = await memoryOfRun(running.home);
        if (total(last, "pss") > total(peak, "pss")) peak = last;
      }
      await serving;
      figures["memory, 200 MB FLAC"] = {
        fileBytes: (await stat(file)).size,
        playedSeconds: Math.round(running.reports.get("position") as number),
        beforeMiB: summary(before),
        peakMiB: summary(peak),
        lastMiB: summary(last),
        growthMiB: { pss: Math.round(total(peak, "pss") - total(before, "pss")), private: Math.round(total(peak, "private") - total(before, "private")) },
      };
    } finally {
      await host?.stop();
      await service?.stop();
      await rm(folder, { recursive: true, force: true });
    }
  }, 600_000);
});
