// What the desktop host's processes hold after the local page has scanned a
// folder and completed its tags (figures, not pass/fail):
//  - PSS / private memory of each process before the scan, at the highest
//    total from the scan to its end, after it, and after a settle time;
//  - the same after a full garbage collection of the page (what of it was
//    garbage of the page's JavaScript);
//  - the page's live JavaScript heap after that collection, by kind of cell
//    (a heap snapshot through WebKit's remote inspector), and the largest
//    strings and buffers: the song records, their texts, the pictures.
//
//   node scripts/gen-local-collection.mjs /tmp/local-collection 10000
//   npm run build   # and build the test host
//   bash -c '. scripts/xvfb.sh; BENCH_LOCAL_DIR=/tmp/local-collection \
//     npx vitest run --config e2e/bench/vitest.bench.config.ts local-memory'
//
// BENCH_LOCAL_SAVE_ANSWER=<file>: at the end, the scan's answer as the file
// server gives it is written there (for the bare window's comparison,
// host/bench/bare-answer.sh).
//
// BENCH_LOCAL_SKIP takes stages of the page's handling out, to tell what each
// costs: "library" (the list's IndexedDB writes fail at once), "tags" (every
// tag read answers a duration alone at once, so no file is read and no
// picture kept), "pictures" (the covers the tags give are neither stored
// nor given an address).
//
// Figures are printed and written to build/bench/local-memory.json.
import { mkdir, readdir, readFile, writeFile } from "node:fs/promises";
import { createServer } from "node:net";
import { resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, describe, expect, it } from "vitest";
import WebSocket from "ws";
import { canRunHost, launchHost, type RunningHost } from "../support/host";

const repoRoot = resolve(fileURLToPath(new URL("../..", import.meta.url)));
const collection = process.env.BENCH_LOCAL_DIR ?? "";

function freePort(): Promise<number> {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once("error", fail);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address() as { port: number };
      server.close(() => done(port));
    });
  });
}

/** PSS / private megabytes of each of the host's processes, by process name. */
async function memoryOf(host: RunningHost): Promise<Record<string, string>> {
  const found: Record<string, [number, number]> = {};
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (!(await readFile(`/proc/${entry}/environ`, "utf8")).includes(host.home)) continue;
      const name = (await readFile(`/proc/${entry}/comm`, "utf8")).trim();
      const rollup = await readFile(`/proc/${entry}/smaps_rollup`, "utf8");
      const field = (label: string) => Number(new RegExp(`^${label}:\\s+(\\d+)`, "m").exec(rollup)?.[1] ?? 0);
      const held = (found[name] ??= [0, 0]);
      held[0] += field("Pss");
      held[1] += field("Private_Clean") + field("Private_Dirty");
    } catch {
      // gone, or not ours
    }
  }
  const total = Object.values(found).reduce(([p, q], [a, b]) => [p + a, q + b], [0, 0]);
  const shown = (kilobytes: [number, number]) => `${Math.round(kilobytes[0] / 1024)} / ${Math.round(kilobytes[1] / 1024)}`;
  return {
    total: shown(total as [number, number]),
    ...Object.fromEntries(Object.entries(found).filter(([, [pss]]) => pss >= 4096).map(([name, kilobytes]) => [name, shown(kilobytes)])),
  };
}

/**
 * Private megabytes of the host's web process by kind of mapping (from
 * /proc/PID/smaps): the allocator's heap, anonymous memory (the script
 * engine's heap and what other allocators map), shared memory (memfd and
 * /dev/shm: buffers between WebKit's processes), files.
 */
async function webMappings(host: RunningHost): Promise<Record<string, number>> {
  const held: Record<string, number> = {};
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (!(await readFile(`/proc/${entry}/environ`, "utf8")).includes(host.home)) continue;
      if ((await readFile(`/proc/${entry}/comm`, "utf8")).trim() !== "WebKitWebProces") continue;
      let kind = "";
      for (const line of (await readFile(`/proc/${entry}/smaps`, "utf8")).split("\n")) {
        const mapping = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \d+\s*(.*)$/.exec(line);
        if (mapping) {
          const name = mapping[1];
          kind =
            name === "[heap]" ? "heap"
            : name === "" ? "anonymous"
            : name.startsWith("/memfd:") || name.startsWith("/dev/shm") || name.includes("(deleted)") ? "shared memory"
            : name.startsWith("[") ? "other"
            : "files";
          continue;
        }
        const field = /^(Private_Clean|Private_Dirty):\s+(\d+)/.exec(line);
        if (field) held[kind] = (held[kind] ?? 0) + Number(field[2]);
      }
    } catch {
      // gone, or not ours
    }
  }
  return Object.fromEntries(Object.entries(held).map(([kind, kilobytes]) => [kind, Math.round(kilobytes / 1024)]));
}

/** The page's inspector, reached through the remote inspector's web socket. */
async function inspector(port: number): Promise<{
  send(method: string, params?: object): Promise<{ result?: Record<string, unknown> }>;
  /** Every event of the page's inspector so far, with its parameters. */
  events: Array<{ method: string; params: Record<string, unknown> }>;
  close(): void;
}> {
  const events: Array<{ method: string; params: Record<string, unknown> }> = [];
  const socket = new WebSocket(`ws://127.0.0.1:${port}/socket/1/1/WebPage`);
  await new Promise<void>((done, fail) => {
    socket.once("open", () => done());
    socket.once("error", fail);
  });
  let target = "";
  const targetKnown = new Promise<void>((done) => {
    socket.on("message", (raw) => {
      const message = JSON.parse(String(raw));
      if (message.method === "Target.targetCreated" && !target) {
        target = message.params.targetInfo.targetId;
        done();
      }
      if (message.method === "Target.dispatchMessageFromTarget") {
        const inner = JSON.parse(message.params.message);
        if (inner.method) events.push({ method: inner.method, params: inner.params ?? {} });
        pending.get(inner.id)?.(inner);
        pending.delete(inner.id);
      }
    });
  });
  const pending = new Map<number, (answer: { result?: Record<string, unknown> }) => void>();
  let next = 0;
  await targetKnown;
  return {
    send(method, params = {}) {
      next += 1;
      const id = next;
      return new Promise((done) => {
        pending.set(id, done);
        socket.send(JSON.stringify({ id, method: "Target.sendMessageToTarget", params: { targetId: target, message: JSON.stringify({ id, method, params }) } }));
      });
    },
    events,
    close: () => socket.close(),
  };
}

interface HeapSnapshot {
  nodes: number[];
  nodeClassNames: string[];
}

/** Megabytes and counts of the live cells by class, largest first. */
function heapByClass(snapshot: HeapSnapshot): { totalMegabytes: number; cells: number; byClass: Record<string, string> } {
  const byClass = new Map<string, [number, number]>();
  let total = 0;
  // Each node: id, size, class name index, flags.
  for (let at = 0; at < snapshot.nodes.length; at += 4) {
    const name = snapshot.nodeClassNames[snapshot.nodes[at + 2]];
    const held = byClass.get(name) ?? [0, 0];
    held[0] += snapshot.nodes[at + 1];
    held[1] += 1;
    byClass.set(name, held);
    total += snapshot.nodes[at + 1];
  }
  const top = [...byClass].sort((a, b) => b[1][0] - a[1][0]).slice(0, 12);
  return {
    totalMegabytes: +(total / 1048576).toFixed(1),
    cells: snapshot.nodes.length / 4,
    byClass: Object.fromEntries(top.map(([name, [bytes, count]]) => [name, `${(bytes / 1048576).toFixed(2)} MB in ${count}`])),
  };
}

describe.runIf(canRunHost && collection !== "")("what the host holds after a local import", () => {
  let host: RunningHost | undefined;
  const figures: Record<string, unknown> = {};
  afterAll(async () => {
    await host?.stop();
    await mkdir(resolve(repoRoot, "build/bench"), { recursive: true });
    await writeFile(resolve(repoRoot, "build/bench/local-memory.json"), JSON.stringify(figures, null, 2));
    console.log(JSON.stringify(figures, null, 2));
  });

  it("by process, after a collection, and in the page's heap", async () => {
    const port = await freePort();
    host = await launchHost(() => `(${pageScript.toString()})(${JSON.stringify({ dir: collection, frames: process.env.BENCH_LOCAL_FRAMES === "1", skip: (process.env.BENCH_LOCAL_SKIP ?? "").split(",") })});`, { WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` });
    await host.waitFor("ready", 120_000);
    // WebKit's own account of the web process's memory by category (the inspector's memory timeline), twice a
    // second from before the scan to the end: at the sample of the highest total, and the last.
    const tracker = await inspector(port);
    await tracker.send("Memory.enable");
    await tracker.send("Memory.startTracking");
    figures.beforeScan = await memoryOf(host);
    figures.webMappingsBeforeScan = await webMappings(host);
    // The highest total PSS (and private memory then) from the scan to three seconds after its tags, sampled every 250 ms.
    let peak: Record<string, string> = {};
    let sampling = true;
    const sampler = (async () => {
      while (sampling && host) {
        const held = await memoryOf(host);
        if (Number(held.total.split(" / ")[0]) > Number((peak.total ?? "0").split(" / ")[0])) peak = held;
        await new Promise((done) => setTimeout(done, 250));
      }
    })();
    // BENCH_LOCAL_COLLECT_AT_ROWS=1: a full collection and a heap snapshot as soon as the rows are there (while the
    // tags are read), to tell how much of the scan's peak is the page's JavaScript, live or garbage.
    if (process.env.BENCH_LOCAL_COLLECT_AT_ROWS === "1") {
      const early = await inspector(port);
      await early.send("Heap.enable");
      await host.waitFor("rows", 600_000);
      figures.atRows = await memoryOf(host);
      await early.send("Heap.gc");
      figures.atRowsCollected = await memoryOf(host);
      const live = await early.send("Heap.snapshot");
      figures.atRowsLiveHeap = heapByClass(JSON.parse(String(live.result?.snapshotData ?? "{}")) as HeapSnapshot);
      early.close();
    }
    figures.tagsCompleteMs = await host.waitFor("done", 600_000);
    const webkitAccount = () => {
      const updates = tracker.events.filter((event) => event.method === "Memory.trackingUpdate");
      const categories = (update: (typeof updates)[number] | undefined) =>
        Object.fromEntries(
          ((update?.params.event as { categories?: Array<{ type: string; size: number }> } | undefined)?.categories ?? []).map((category) => [
            category.type,
            Math.round(category.size / 1048576),
          ]),
        );
      const total = (update: (typeof updates)[number]) => Object.values(categories(update)).reduce((sum, size) => sum + size, 0);
      const highest = updates.reduce<(typeof updates)[number] | undefined>((best, update) => (!best || total(update) > total(best) ? update : best), undefined);
      return { samples: updates.length, first: categories(updates[0]), highest: categories(highest), last: categories(updates.at(-1)) };
    };
    await new Promise((done) => setTimeout(done, 3000));
    sampling = false;
    await sampler;
    figures.peak = peak;
    figures.afterImport = await memoryOf(host);
    figures.webMappingsAfterImport = await webMappings(host);
    // BENCH_LOCAL_SETTLE_SECONDS: the app left alone that long before the collection.
    const settle = Number(process.env.BENCH_LOCAL_SETTLE_SECONDS ?? 0);
    if (settle > 0) {
      await new Promise((done) => setTimeout(done, settle * 1000));
      figures.settled = await memoryOf(host);
    }
    figures.webkitAccountMegabytes = webkitAccount();
    await tracker.send("Memory.stopTracking");
    tracker.close();
    const page = await inspector(port);
    try {
      await page.send("Heap.enable");
      await page.send("Heap.gc");
      await new Promise((done) => setTimeout(done, 5000));
      figures.fiveSecondsAfterCollection = await memoryOf(host);
      figures.webMappingsAfterCollection = await webMappings(host);
      const answer = await page.send("Heap.snapshot");
      figures.liveHeap = heapByClass(JSON.parse(String(answer.result?.snapshotData ?? "{}")) as HeapSnapshot);
    } finally {
      page.close();
    }
    const saveAnswer = process.env.BENCH_LOCAL_SAVE_ANSWER;
    if (saveAnswer) {
      const base = String(host.reports.get("fileBase"));
      const answer = await fetch(`${base}commands/scan_audio_directory?args=${encodeURIComponent(JSON.stringify({ directory: collection }))}`, {
        method: "POST",
        body: "",
      });
      await writeFile(saveAnswer, Buffer.from(await answer.arrayBuffer()));
    }
    expect(figures.liveHeap).toBeDefined();
  }, 900_000);
});

/** Runs in the main window: rescans the folder on the local page and reports once its tags are complete. */
function pageScript(params: { dir: string; frames: boolean; skip: string[] }): void {
  const ipc = (window as unknown as { __SONWICK_IPC__?: { label: string; fileBase?: string } }).__SONWICK_IPC__;
  if (!ipc || ipc.label !== "main") return;
  console.log(`SONWICK-TEST ${JSON.stringify({ key: "fileBase", value: ipc.fileBase })}`);
  if (params.skip.includes("library")) {
    const open = IDBFactory.prototype.open;
    IDBFactory.prototype.open = function (this: IDBFactory, name: string, version?: number) {
      if (name === "music-local-library") throw new DOMException("skipped", "UnknownError");
      return open.call(this, name, version);
    };
  }
  if (params.skip.includes("pictures")) {
    // The covers' bytes are read as ever, but neither stored in the metadata cache nor given an address.
    const put = IDBObjectStore.prototype.put;
    IDBObjectStore.prototype.put = function (this: IDBObjectStore, value: unknown, key?: IDBValidKey) {
      if (this.name === "metadata" && value && typeof value === "object" && "artwork" in value) {
        const { artwork: _artwork, ...rest } = value as Record<string, unknown>;
        return put.call(this, rest, key);
      }
      return put.call(this, value, key);
    };
    const address = URL.createObjectURL;
    URL.createObjectURL = (object: Blob | MediaSource) =>
      object instanceof Blob && object.type.startsWith("image/") ? "data:," : address(object);
  }
  if (params.skip.includes("tags")) {
    // A tag job (it names the heads route) is answered at once, without reaching the worker, with a duration
    // alone (no file is then probed for one).
    const Original = window.Worker;
    window.Worker = class extends Original {
      postMessage(message: unknown, transfer?: Transferable[] | StructuredSerializeOptions) {
        const request = message as { id?: number; job?: { source?: { heads?: string } } } | null;
        if (request?.job?.source?.heads) {
          setTimeout(() => this.onmessage?.(new MessageEvent("message", { data: { id: request.id, tags: { duration: 180 } } })), 0);
          return;
        }
        super.postMessage(message, transfer as Transferable[]);
      }
    };
  }
  const report = (key: string, value: unknown) => console.log(`SONWICK-TEST ${JSON.stringify({ key, value })}`);
  if (sessionStorage.getItem("bench-started")) return;
  sessionStorage.setItem("bench-started", "1");
  localStorage.setItem("music.localMusic", JSON.stringify({ currentDirectory: params.dir }));
  localStorage.setItem("music.currentPage", "local-downloads");
  const until = async <T,>(find: () => T | null | undefined | false, ms = 600_000): Promise<T> => {
    const end = Date.now() + ms;
    for (;;) {
      const found = find();
      if (found) return found;
      if (Date.now() > end) throw new Error("timed out");
      await new Promise((done) => setTimeout(done, 20));
    }
  };
  const text = () => document.body?.textContent ?? "";
  void (async () => {
    const rescan = await until(() => Array.from(document.querySelectorAll("button")).find((b) => b.textContent?.trim() === "重新扫描"));
    // Settled before the scan: the figures of the page as it starts.
    await new Promise((done) => setTimeout(done, 3000));
    report("ready", true);
    await new Promise((done) => setTimeout(done, 1000));
    const started = performance.now();
    rescan.click();
    await until(() => text().includes("重新扫描完成"));
    report("rows", Math.round(performance.now() - started));
    // BENCH_LOCAL_FRAMES=1: an animation frame callback every frame while the tags are read, as the frame watcher of local-collection.perf.ts.
    let watching = params.frames;
    const watch = () => {
      if (watching) requestAnimationFrame(watch);
    };
    if (watching) requestAnimationFrame(watch);
    await until(() => text().includes("正在读取歌曲信息..."), 10_000).catch(() => null);
    await until(() => !text().includes("正在读取歌曲信息..."));
    watching = false;
    report("done", Math.round(performance.now() - started));
  })();
}
