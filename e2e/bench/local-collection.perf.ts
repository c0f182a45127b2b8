// Local music at the scale of a real collection (figures, not pass/fail):
//  - the tag reader over a generated collection: bytes read per file against
//    the 16 MiB head, and the time to read and parse every file, four in
//    flight (in Node, from the disk; the host adds its bridge on top);
//  - the size of the persisted library record (`music.localMusic`);
//  - in the desktop host (BENCH_DESKTOP_HOST=1, a display and the host
//    binary): "重新扫描" of the folder until every row is there, tag completion
//    of all files, frames per second while scrolling the whole list, and the
//    memory (PSS) of the host and its web processes afterwards; then, once
//    the list is stored, a crash (SIGKILL) and a start on the same data:
//    the time until every song is listed again, without a rescan.
//
//   node scripts/gen-local-collection.mjs /tmp/local-collection 10000
//   npm run build   # and build the host (see README)
//   bash -c '. scripts/xvfb.sh; BENCH_LOCAL_DIR=/tmp/local-collection BENCH_DESKTOP_HOST=1 \
//     npx vitest run --config e2e/bench/vitest.bench.config.ts local-collection'
//
// Memory: BENCH_LOCAL_SETTLE_SECONDS (the settled PSS that long after the
// tags), BENCH_LOCAL_SMAPS=1 (each process's memory by kind of mapping),
// BENCH_LOCAL_TAG_FRAMES=0 (no frame watcher while the tags are read, so the
// window paints only when the page changes), BENCH_LOCAL_RESTART=0 (no
// crash and restart at the end).
//
// Without BENCH_LOCAL_DIR a collection of BENCH_LOCAL_SONGS (default 10000)
// files is generated in a temp folder and removed afterwards. Figures are
// printed and written to build/bench/local-collection.json.
import { execFileSync } from "node:child_process";
import { mkdir, mkdtemp, open, readdir, readFile, rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, describe, expect, it } from "vitest";
import { runPool } from "../../ui/client/helpers";
import { decodeLyricBytes, localSongFromFile } from "../../ui/state/local-songs";
import { HEAD_LIMIT, parseTags, readTagBytes, readTagBytesSkippingPictures } from "../../ui/state/tag-parse";
import { localMetadataKey } from "../../ui/state/tag-reader";
import { persistableSong } from "../../ui/state/player-song";
import { canRunHost, launchHost, type RunningHost } from "../support/host";

const repoRoot = resolve(fileURLToPath(new URL("../..", import.meta.url)));
const figures: Record<string, unknown> = {};
let collection = process.env.BENCH_LOCAL_DIR ?? "";
let generated = "";

async function audioFiles(dir: string): Promise<string[]> {
  const found: string[] = [];
  for (const entry of await readdir(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) found.push(...(await audioFiles(path)));
    else if (/\.(mp3|flac)$/i.test(entry.name)) found.push(path);
  }
  return found.sort();
}

async function ensureCollection(): Promise<string> {
  if (collection) return collection;
  generated = await mkdtemp(join(tmpdir(), "local-collection-"));
  const count = process.env.BENCH_LOCAL_SONGS ?? "10000";
  execFileSync(process.execPath, [join(repoRoot, "scripts/gen-local-collection.mjs"), generated, count]);
  collection = generated;
  return collection;
}

/** Writes the figures so far: a run stopped early keeps what it reached. */
async function keepFigures(): Promise<void> {
  await mkdir(join(repoRoot, "build/bench"), { recursive: true });
  await writeFile(join(repoRoot, "build/bench/local-collection.json"), JSON.stringify(figures, null, 2));
}

async function figure(name: string, value: unknown): Promise<void> {
  figures[name] = value;
  console.log(`${name}: ${JSON.stringify(value)}`);
  await keepFigures();
}

afterAll(async () => {
  if (generated) await rm(generated, { recursive: true, force: true });
  await keepFigures();
  console.log(JSON.stringify(figures, null, 2));
});

describe("local collection", () => {
  it("tag reader and persisted record", async () => {
    const dir = await ensureCollection();
    const files = await audioFiles(dir);
    let bytesRead = 0;
    let headBytes = 0;
    const started = performance.now();
    const songs = await runPool(files, 4, async (path) => {
      const handle = await open(path, "r");
      try {
        const info = await handle.stat();
        const format = path.toLowerCase().endsWith(".flac") ? "flac" : "mp3";
        const bytes = await readTagBytes(format, async (count) => {
          const buffer = Buffer.alloc(Math.min(count, info.size));
          const { bytesRead: got } = await handle.read(buffer, 0, buffer.length, 0);
          bytesRead += got;
          return new Uint8Array(buffer.buffer, buffer.byteOffset, got);
        });
        headBytes += Math.min(info.size, HEAD_LIMIT);
        const fileName = path.split("/").pop() ?? "";
        const tags = parseTags(format, bytes, fileName, info.size);
        let lyricBytes: Uint8Array | null = null;
        try {
          lyricBytes = new Uint8Array(await readFile(path.replace(/\.(mp3|flac)$/i, ".lrc")));
        } catch {
          lyricBytes = null;
        }
        const entry = { path, fileName, fileSize: info.size, modifiedAt: Math.round(info.mtimeMs), fileFormat: format };
        return localSongFromFile({
          ...entry,
          metadataKey: localMetadataKey(entry),
          lyricText: decodeLyricBytes(lyricBytes),
          tags: { title: tags.title, singer: tags.singer, album: tags.album, lyrics: tags.lyrics, duration: tags.duration, coverUrl: tags.artwork ? "blob:x" : undefined },
        });
      } finally {
        await handle.close();
      }
    });
    const elapsed = performance.now() - started;
    const record = JSON.stringify({ songs: songs.map((song) => { const copy = persistableSong(song); delete copy.localAssetUrl; return copy; }), currentDirectory: dir });
    figures.songs = files.length;
    figures.collectionMegabytes = Math.round((await Promise.all(files.map((file) => stat(file)))).reduce((sum, info) => sum + info.size, 0) / 1048576);
    figures.tagReadMs = Math.round(elapsed);
    figures.tagBytesReadMegabytes = +(bytesRead / 1048576).toFixed(1);
    figures.headBytesMegabytes = +(headBytes / 1048576).toFixed(1);
    figures.withDurationFromHeader = songs.filter((song) => song.duration).length;
    // The same files read without their pictures, as a run reading more files than the metadata cache keeps reads most of them.
    let withoutPictures = 0;
    await runPool(files, 4, async (path) => {
      const handle = await open(path, "r");
      try {
        const format = path.toLowerCase().endsWith(".flac") ? "flac" : "mp3";
        await readTagBytesSkippingPictures(format, async (offset, count) => {
          const buffer = Buffer.alloc(count);
          const { bytesRead: got } = await handle.read(buffer, 0, count, offset);
          withoutPictures += got;
          return new Uint8Array(buffer.buffer, buffer.byteOffset, got);
        });
      } finally {
        await handle.close();
      }
    });
    figures.tagBytesReadWithoutPicturesMegabytes = +(withoutPictures / 1048576).toFixed(1);
    figures.persistedRecordCharacters = record.length;
    figures.persistedRecordUtf16Megabytes = +((record.length * 2) / 1048576).toFixed(2);
    expect(songs.length).toBe(files.length);
  });
});

describe.runIf(canRunHost && process.env.BENCH_DESKTOP_HOST === "1")("local collection in the desktop host", () => {
  let host: RunningHost | undefined;
  afterAll(async () => host?.stop());

  it("rescan, tag completion, scrolling and memory", async () => {
    const dir = await ensureCollection();
    host = await launchHost(
      () => `(${desktopScript.toString()})(${JSON.stringify({ dir, scroll: process.env.BENCH_LOCAL_SCROLL !== "0", scrollSeconds: Number(process.env.BENCH_LOCAL_SCROLL_SECONDS ?? 0), css: process.env.BENCH_LOCAL_CSS ?? "", idleSeconds: Number(process.env.BENCH_LOCAL_IDLE_SECONDS ?? 0), tagFrames: process.env.BENCH_LOCAL_TAG_FRAMES !== "0" })});`,
      {},
    );
    // Each figure is kept as soon as it arrives, so a run stopped early still reports what it reached.
    // CPU seconds of each process between the phases tell where the time went, whatever the load.
    let cpu = await cpuOf(host);
    const cpuSince = async () => {
      const now = await cpuOf(host);
      const spent: Record<string, number> = {};
      for (const [name, seconds] of Object.entries(now)) spent[name] = +(seconds - (cpu[name] ?? 0)).toFixed(1);
      cpu = now;
      return spent;
    };
    await host.waitFor("rescan-clicked", 300_000);
    cpu = await cpuOf(host);
    await figure("desktopPssMegabytesBeforeRescan", await pssOf(host));
    // The highest PSS of the whole app while the folder is read and its tags completed.
    let peak = 0;
    let peakPrivate = 0;
    let peakHeld: Record<string, number> = {};
    let sampling = true;
    const sampler = (async () => {
      while (sampling && host) {
        const held = await pssOf(host);
        if (held.total > peak) peakHeld = held;
        peak = Math.max(peak, held.total);
        peakPrivate = Math.max(peakPrivate, held.private);
        await new Promise((done) => setTimeout(done, 250));
      }
    })();
    await figure("desktopRowsVisibleMs", await host.waitFor("rows-visible", 300_000));
    await figure("desktopCpuSecondsToRows", await cpuSince());
    await figure("desktopPssMegabytesAtRows", await pssOf(host));
    await figure("desktopTagsCompleteMs", await host.waitFor("tags-complete", 3_000_000));
    await figure("desktopCpuSecondsForTags", await cpuSince());
    await figure("desktopPssMegabytesAfterTags", await pssOf(host));
    if (process.env.BENCH_LOCAL_SMAPS === "1") await figure("desktopMappingsAfterTags", await mappingsOf(host));
    sampling = false;
    await sampler;
    await figure("desktopPssPeakMegabytes", peak);
    await figure("desktopPrivatePeakMegabytes", peakPrivate);
    await figure("desktopPssAtPeakMegabytes", peakHeld);
    // BENCH_LOCAL_SETTLE_SECONDS: how long the app is left alone after the tags before its settled PSS is read.
    const settle = Number(process.env.BENCH_LOCAL_SETTLE_SECONDS ?? 0);
    if (settle > 0) {
      await new Promise((done) => setTimeout(done, settle * 1000));
      await figure("desktopPssMegabytesSettled", await pssOf(host));
      if (process.env.BENCH_LOCAL_SMAPS === "1") await figure("desktopMappingsSettled", await mappingsOf(host));
    }
    if (process.env.BENCH_LOCAL_SCROLL !== "0") {
      // Fresh memory touched per frame while scrolling: each page a fault, in pages of 4 KiB.
      await host.waitFor("scroll-start", 600_000);
      const faults = await faultsOf(host);
      const frames = Number(await host.waitFor("scroll-end", 1_800_000));
      const after = await faultsOf(host);
      const perFrame: Record<string, number> = {};
      for (const [name, count] of Object.entries(after)) {
        const value = Math.round((count - (faults[name] ?? 0)) / frames);
        if (value > 0) perFrame[name] = value;
      }
      await figure("desktopPageFaultsPerScrollFrame", perFrame);
    }
    await figure("desktop", await host.waitFor("done", 1_800_000));
    await figure("desktopCpuSecondsForScroll", await cpuSince());
    await figure("desktopPssMegabytes", await pssOf(host));
    await figure("loadAverage", (await readFile("/proc/loadavg", "utf8")).split(" ").slice(0, 3).join(" "));

    // BENCH_LOCAL_RESTART=0 ends the run here.
    if (process.env.BENCH_LOCAL_RESTART === "0") return;
    // The restart: the list as IndexedDB holds it, the folder in local storage.
    const songs = Number(await host.waitFor("stored", 600_000));
    await host.waitUntilStored({ "music.localMusic": (value) => JSON.parse(value ?? "{}").currentDirectory === dir });
    await figure("desktopStoredMegabytes", await storedMegabytes(host.dataHome));
    const home = host.home;
    await host.kill();
    const launched = performance.now();
    host = await launchHost(() => `(${restartScript.toString()})(${JSON.stringify({ songs })});`, {}, { home });
    const listed = (await host.waitFor("listed", 600_000)) as { sinceNavigationMs: number; directory: string };
    await figure("desktopRestartListedMs", { ...listed, sinceLaunchMs: Math.round(performance.now() - launched), songs });
  }, 6_000_000);
});

/** The size of the host's local storage and of each IndexedDB database (largest first), in MB. */
async function storedMegabytes(dataHome: string): Promise<{ localStorage: number; indexedDb: number[] }> {
  let localStorage = 0;
  const databases = new Map<string, number>();
  const walk = async (folder: string): Promise<void> => {
    for (const entry of await readdir(folder, { withFileTypes: true }).catch(() => [])) {
      const path = join(folder, entry.name);
      if (entry.isDirectory()) await walk(path);
      else if (path.includes("/indexeddb/")) databases.set(folder, (databases.get(folder) ?? 0) + (await stat(path)).size);
      else if (path.includes("/localstorage/")) localStorage += (await stat(path)).size;
    }
  };
  await walk(dataHome);
  const megabytes = (bytes: number) => +(bytes / 1048576).toFixed(2);
  return { localStorage: megabytes(localStorage), indexedDb: [...databases.values()].sort((a, b) => b - a).map(megabytes) };
}

/** Runs in the main window of the host started again: reports when every song is listed. */
function restartScript(params: { songs: number }): void {
  const ipc = (window as unknown as { __SONWICK_IPC__?: { label: string } }).__SONWICK_IPC__;
  if (!ipc || ipc.label !== "main") return;
  const report = (key: string, value: unknown) => console.log(`SONWICK-TEST ${JSON.stringify({ key, value })}`);
  const summary = `本地共有 ${params.songs} 首音乐`;
  // The longest gap between frames once the page has painted: how long the window's thread was held.
  let last = 0;
  let worstFrame = 0;
  const watch = (now: number) => {
    if (last > 0) worstFrame = Math.max(worstFrame, now - last);
    last = now;
    if (document.body?.textContent?.includes(summary) && document.querySelector("tr.library-song-row")) {
      const folder = [...document.querySelectorAll("span, p, div")].find((element) => element.children.length === 0 && element.textContent?.startsWith("当前目录："));
      report("listed", { sinceNavigationMs: Math.round(performance.now()), worstFrameMs: Math.round(worstFrame), directory: folder?.textContent ?? "" });
      return;
    }
    requestAnimationFrame(watch);
  };
  requestAnimationFrame(watch);
}

/** The processes of the host: every one whose environment names the host's home folder. */
async function processesOf(host: RunningHost): Promise<string[]> {
  const found: string[] = [];
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if ((await readFile(`/proc/${entry}/environ`, "utf8")).includes(host.home)) found.push(entry);
    } catch {
      // gone or not ours
    }
  }
  return found;
}

/** A figure of each of the host's processes, summed by process name; it is read from the fields of the stat line after the name. */
async function statOf(host: RunningHost, figure: (fields: string[]) => number): Promise<Record<string, number>> {
  const byName: Record<string, number> = {};
  for (const pid of await processesOf(host)) {
    try {
      const stat = await readFile(`/proc/${pid}/stat`, "utf8");
      const close = stat.lastIndexOf(")");
      const name = stat.slice(stat.indexOf("(") + 1, close);
      byName[name] = (byName[name] ?? 0) + figure(stat.slice(close + 2).split(" "));
    } catch {
      // gone
    }
  }
  return byName;
}

/** CPU seconds (user + system) so far of the host's processes, by process name. */
async function cpuOf(host: RunningHost): Promise<Record<string, number>> {
  const ticks = Number(execFileSync("getconf", ["CLK_TCK"]).toString().trim()) || 100;
  // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
  return statOf(host, (fields) => (Number(fields[11]) + Number(fields[12])) / ticks);
}

/** Minor page faults so far of the host's processes, by process name. */
async function faultsOf(host: RunningHost): Promise<Record<string, number>> {
  // minflt is field 10 of the line, 8 after the name.
  return statOf(host, (fields) => Number(fields[7]));
}

/** PSS in megabytes of the host's processes: the total, the private memory in all, and the PSS by process name. */
async function pssOf(host: RunningHost): Promise<{ total: number; private: number } & Record<string, number>> {
  const byName: Record<string, number> = {};
  let total = 0;
  let privateKilobytes = 0;
  for (const pid of await processesOf(host)) {
    try {
      const rollup = await readFile(`/proc/${pid}/smaps_rollup`, "utf8");
      const name = (await readFile(`/proc/${pid}/comm`, "utf8")).trim();
      const field = (label: string) => Number(new RegExp(`^${label}:\\s+(\\d+)`, "m").exec(rollup)?.[1] ?? 0);
      const kilobytes = field("Pss");
      total += kilobytes;
      privateKilobytes += field("Private_Clean") + field("Private_Dirty");
      byName[name] = (byName[name] ?? 0) + kilobytes;
    } catch {
      // gone
    }
  }
  const megabytes = (kilobytes: number) => Math.round(kilobytes / 1024);
  const named = Object.fromEntries(Object.entries(byName).filter(([, kilobytes]) => kilobytes >= 10240).map(([name, kilobytes]) => [name, megabytes(kilobytes)]));
  return { total: megabytes(total), private: megabytes(privateKilobytes), ...named };
}

/**
 * What each of the host's processes holds, by kind of mapping: PSS / private
 * megabytes of its malloc heap, anonymous memory (JavaScript and WebKit's own
 * allocators), shared memory (frames and messages between the processes),
 * libraries and other files.
 */
async function mappingsOf(host: RunningHost): Promise<Record<string, Record<string, string>>> {
  const result: Record<string, Record<string, [number, number]>> = {};
  for (const pid of await processesOf(host)) {
    try {
      const smaps = await readFile(`/proc/${pid}/smaps`, "utf8");
      const name = (await readFile(`/proc/${pid}/comm`, "utf8")).trim();
      const held = (result[name] ??= {});
      let kind = "";
      for (const line of smaps.split("\n")) {
        const mapping = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
        if (mapping) {
          const path = mapping[1];
          kind = path === "[heap]" ? "heap" : path === "" ? "anonymous" : /memfd:|\/dev\/shm|SYSV/.test(path) ? "shared" : /\.so/.test(path) ? "libraries" : path.startsWith("[") ? "other" : "files";
          continue;
        }
        const field = /^(Pss|Private_Clean|Private_Dirty):\s+(\d+)/.exec(line);
        if (!field) continue;
        const sums = (held[kind] ??= [0, 0]);
        if (field[1] === "Pss") sums[0] += Number(field[2]);
        else sums[1] += Number(field[2]);
      }
    } catch {
      // gone
    }
  }
  const shown: Record<string, Record<string, string>> = {};
  for (const [name, kinds] of Object.entries(result)) {
    shown[name] = Object.fromEntries(Object.entries(kinds).filter(([, [pss]]) => pss >= 1024).map(([kind, [pss, own]]) => [kind, `${Math.round(pss / 1024)} / ${Math.round(own / 1024)}`]));
  }
  return shown;
}

/** Runs in the main window from its start. */
function desktopScript(params: { dir: string; scroll: boolean; scrollSeconds: number; css: string; idleSeconds: number; tagFrames: boolean }): void {
  const ipc = (window as unknown as { __SONWICK_IPC__?: { label: string } }).__SONWICK_IPC__;
  if (!ipc || ipc.label !== "main") return;
  const report = (key: string, value: unknown) => console.log(`SONWICK-TEST ${JSON.stringify({ key, value })}`);
  if (sessionStorage.getItem("bench-started")) return;
  sessionStorage.setItem("bench-started", "1");
  localStorage.setItem("music.localMusic", JSON.stringify({ currentDirectory: params.dir }));
  localStorage.setItem("music.currentPage", "local-downloads");
  // Once the run is over: the whole list is in IndexedDB.
  const reportStored = async () => {
    const count = Number(/本地共有 (\d+) 首音乐/.exec(document.body?.textContent ?? "")?.[1] ?? -1);
    for (;;) {
      const meta = await new Promise<{ count: number } | undefined>((resolve) => {
        const open = indexedDB.open("music-local-library");
        open.onsuccess = () => {
          const db = open.result;
          if (!db.objectStoreNames.contains("meta")) return resolve(undefined);
          const request = db.transaction("meta").objectStore("meta").get("library");
          request.onsuccess = () => resolve(request.result as { count: number } | undefined);
          request.onerror = () => resolve(undefined);
        };
        open.onerror = () => resolve(undefined);
      });
      if (meta && meta.count === count) break;
      await new Promise((done) => setTimeout(done, 100));
    }
    report("stored", count);
  };
  const until = async <T,>(find: () => T | null | undefined | false, ms = 600_000): Promise<T> => {
    const end = Date.now() + ms;
    for (;;) {
      const found = find();
      if (found) return found;
      if (Date.now() > end) throw new Error("timed out");
      await new Promise((done) => setTimeout(done, 20));
    }
  };
  const button = (text: string) => Array.from(document.querySelectorAll("button")).find((b) => b.textContent?.trim() === text);
  void (async () => {
    try {
      const rescan = await until(() => button("重新扫描"));
      report("rescan-clicked", true);
      await new Promise((done) => setTimeout(done, 500));
      rescan.click();
      const t0 = performance.now();
      await until(() => document.body?.textContent?.includes("重新扫描完成") && document.querySelector("tr.library-song-row"));
      const rowsVisible = performance.now() - t0;
      report("rows-visible", Math.round(rowsVisible));
      // The window's thread during tag completion: the longest gap between frames.
      let tagFrames = 0;
      let tagWorstFrame = 0;
      let tagLast = performance.now();
      let tagsRunning = true;
      const watch = (now: number) => {
        tagFrames += 1;
        tagWorstFrame = Math.max(tagWorstFrame, now - tagLast);
        tagLast = now;
        if (tagsRunning) requestAnimationFrame(watch);
      };
      // Without the watcher (tagFrames: false) the window paints only when the page changes, as it does for a user
      // who waits: a frame callback every frame keeps it painting, and the web process then ends the import holding
      // about 120 MB more, garbage its JavaScript heap collects only much later.
      if (params.tagFrames) requestAnimationFrame(watch);
      await until(() => document.body?.textContent?.includes("正在读取歌曲信息..."), 10_000).catch(() => null);
      await until(() => !document.body?.textContent?.includes("正在读取歌曲信息..."));
      tagsRunning = false;
      const completed = performance.now() - t0;
      const tagSeconds = (completed - rowsVisible) / 1000;
      report("tags-complete", Math.round(completed));
      if (!params.scroll) {
        report("done", { rowsVisibleMs: Math.round(rowsVisible), tagsCompleteMs: Math.round(completed), ...(params.tagFrames ? { tagFps: Math.round(tagFrames / tagSeconds), tagWorstFrameMs: Math.round(tagWorstFrame) } : {}) });
        await reportStored();
        return;
      }
      if (params.idleSeconds > 0) await new Promise((done) => setTimeout(done, params.idleSeconds * 1000));
      if (params.css) {
        const style = document.createElement("style");
        style.textContent = params.css;
        document.head.append(style);
        await new Promise((done) => setTimeout(done, 500));
      }
      // The song list's own scroller: the nearest ancestor of its rows that scrolls.
      let scroller = document.querySelector("tr.library-song-row") as HTMLElement;
      while (scroller.parentElement && !/(auto|scroll)/.test(getComputedStyle(scroller).overflowY)) scroller = scroller.parentElement;
      const frames: number[] = [];
      // Time spent in the list's own scroll handling (from the first scroll
      // listener to the last) and in the layout that setting scrollTop forces.
      let handlerMs = 0;
      let handlerStart = 0;
      let layoutMs = 0;
      const onScrollFirst = () => {
        handlerStart = performance.now();
      };
      const onScrollLast = () => {
        handlerMs += performance.now() - handlerStart;
      };
      window.addEventListener("scroll", onScrollFirst, { capture: true });
      scroller.addEventListener("scroll", onScrollLast);
      report("scroll-start", true);
      const scrollStart = performance.now();
      await new Promise<void>((done) => {
        const step = (now: number) => {
          frames.push(now);
          const before = performance.now();
          scroller.scrollTop += 120;
          layoutMs += performance.now() - before;
          const over = params.scrollSeconds > 0 && now - scrollStart > params.scrollSeconds * 1000;
          if (over || scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 1) done();
          else requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
      });
      const seconds = (performance.now() - scrollStart) / 1000;
      report("scroll-end", frames.length);
      window.removeEventListener("scroll", onScrollFirst, { capture: true });
      scroller.removeEventListener("scroll", onScrollLast);
      let worst = 0;
      for (let i = 1; i < frames.length; i += 1) worst = Math.max(worst, frames[i] - frames[i - 1]);
      // Back at the top (the songs whose cache records were trimmed first): covers shown against placeholders.
      scroller.scrollTop = 0;
      await new Promise((done) => setTimeout(done, 3000));
      const rows = Array.from(document.querySelectorAll("tr.library-song-row"));
      const coversShown = rows.filter((row) => {
        const image = row.querySelector("img.library-song-cover") as HTMLImageElement | null;
        return !!image && image.complete && image.naturalWidth > 0;
      }).length;
      report("done", {
        rowsVisibleMs: Math.round(rowsVisible),
        tagsCompleteMs: Math.round(completed),
        tagFps: Math.round(tagFrames / tagSeconds),
        tagWorstFrameMs: Math.round(tagWorstFrame),
        scrollFps: Math.round(frames.length / seconds),
        worstFrameMs: Math.round(worst),
        scrollerSize: `${scroller.clientWidth}x${scroller.clientHeight}`,
        scrollHandlerMsPerFrame: +(handlerMs / frames.length).toFixed(2),
        scrollLayoutMsPerFrame: +(layoutMs / frames.length).toFixed(2),
        scrollSeconds: +seconds.toFixed(1),
        topRows: rows.length,
        topRowsWithCover: coversShown,
      });
      await reportStored();
    } catch (error) {
      report("error", String(error));
    }
  })();
}
