// Upload benchmark in the desktop host (figures, not pass/fail): 20 FLAC
// files of 30 MB on disk, queued on the upload page and uploaded three at a
// time through the binary byte path, against curl uploading the same files
// three at a time in the same run. Memory: PSS of every process of the host
// (host, web and network processes: all that carry the run's environment),
// from before the run to the largest value sampled during it.
//
// The files reach the queue as a restart brings them back: the script
// stores the space's saved queue before opening the page.
//
//   npm run build && cmake --build build/cmake --target sonwick_test_host
//   bash -c '. scripts/xvfb.sh; npx vitest run --config e2e/bench/vitest.bench.config.ts desktop-upload'
import { execFile } from "node:child_process";
import { readdir, readFile, writeFile } from "node:fs/promises";
import { loadavg } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { afterAll, describe, it } from "vitest";
import { canRunHost, launchHost, type RunningHost } from "../support/host";
import { startService, type RunningService } from "../support/stack";
import { demoAccount, type Account } from "../support/desktop";
import { inMainWindow, type PageKit } from "../support/page";

const run = promisify(execFile);
const FILES = Number(process.env.BENCH_UPLOAD_FILES ?? 20);
const MEGABYTES = Number(process.env.BENCH_UPLOAD_MB ?? 30);
let service: RunningService | undefined;
let host: RunningHost | undefined;

function flac(bytes: number, seed: number): Buffer {
  const out = Buffer.alloc(bytes);
  out.write("fLaC", 0, "ascii");
  out[4] = 0x80;
  out.writeUIntBE(34, 5, 3);
  const rate = 44_100;
  out[18] = (rate >> 12) & 0xff;
  out[19] = (rate >> 4) & 0xff;
  out[20] = ((rate & 0x0f) << 4) | (1 << 1);
  out[21] = 15 << 4;
  out.writeUInt32BE(rate * 180, 22);
  out[42] = 0xff;
  out[43] = 0xf8;
  for (let i = 44; i < bytes; i += 4096) out[i] = (i + seed) & 0xff;
  return out;
}

// CPU time (user + system, in clock ticks) of every process of the run.
async function cpuTicksOfRun(marker: string): Promise<number> {
  let total = 0;
  for (const pid of await readdir("/proc")) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      if (!(await readFile(`/proc/${pid}/environ`, "latin1")).includes(marker)) continue;
      const stat = await readFile(`/proc/${pid}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      total += Number(fields[11]) + Number(fields[12]);
    } catch {
      // ended meanwhile
    }
  }
  return total;
}

async function pssOfRun(marker: string): Promise<number> {
  let total = 0;
  for (const pid of await readdir("/proc")) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      if (!(await readFile(`/proc/${pid}/environ`, "latin1")).includes(marker)) continue;
      const match = /^Pss:\s+(\d+) kB/m.exec(await readFile(`/proc/${pid}/smaps_rollup`, "utf8"));
      if (match) total += Number(match[1]) * 1024;
    } catch {
      // ended meanwhile
    }
  }
  return total;
}

interface Params extends Account {
  files: { path: string; name: string; size: number }[];
}

function benchScript(page: PageKit, params: Params) {
  const { report, until } = page;
  localStorage.setItem("music.baseUrl", params.serviceUrl);
  const button = (text: string) => page.button(text, document, 600_000);
  const go = async () => {
    const spaceId = await page.signIn(params);
    report("token", localStorage.getItem("music.accessToken"));
    const now = Date.now();
    const items = params.files.map((file, index) => ({
      id: `${file.path}-${now}-${index}`,
      filePath: file.path,
      fileName: file.name,
      fileSize: file.size,
      modifiedAt: 0,
      fileFormat: "flac",
      title: file.name.replace(/\.flac$/, ""),
      singer: "宿主基准",
      album: "",
      lyricPath: "",
      source: "songs",
      status: "ready",
      action: "create",
      actionReason: "",
      allowDuplicate: false,
    }));
    localStorage.setItem(`music.uploadQueue.${spaceId}`, JSON.stringify({ items }));
    (await button("上传与整理")).click();
    await until("queue", () => document.querySelectorAll(".upload-row-group").length === params.files.length, 600_000);
    report("ready", true);
    // The test samples the idle memory meanwhile.
    await new Promise((done) => setTimeout(done, 3000));
    const start = performance.now();
    (await button("上传入库")).click();
    await until("done", () => document.querySelector(".upload-page")?.textContent?.includes("正式上传完成："), 600_000);
    report("appMs", performance.now() - start);
    report("message", document.querySelector(".upload-line[role=status]")?.textContent ?? "");
    report("done", true);
  };
  return go();
}

afterAll(async () => {
  await host?.stop();
  await service?.stop();
});

describe.skipIf(!canRunHost)("desktop host upload of large files", () => {
  it(`${FILES} FLAC files of ${MEGABYTES} MB through the byte path against curl`, async () => {
    service = await startService();
    const serviceUrl = service.url;
    const account = demoAccount(service);
    let files: Params["files"] = [];
    let marker = "";
    host = await launchHost(async (home) => {
      marker = join(home, "test-script.js");
      files = [];
      for (let i = 0; i < FILES; i += 1) {
        const name = `宿主大文件${String(i).padStart(2, "0")}.flac`;
        const path = join(home, name);
        await writeFile(path, flac(MEGABYTES * 1024 * 1024, i));
        files.push({ path, name, size: MEGABYTES * 1024 * 1024 });
      }
      return inMainWindow(benchScript, { ...account, files });
    });
    await host.waitFor("ready", 120_000);
    const token = String(host.reports.get("token"));
    const before = await pssOfRun(marker);
    const cpuBefore = await cpuTicksOfRun(marker);
    const loadBefore = loadavg().map((value) => +value.toFixed(2));
    let peak = before;
    let done = false;
    const sampling = (async () => {
      while (!done) {
        peak = Math.max(peak, await pssOfRun(marker));
        await new Promise((go) => setTimeout(go, 250));
      }
    })();
    await host.waitFor("done", 600_000);
    done = true;
    await sampling;
    const appCpuTicks = (await cpuTicksOfRun(marker)) - cpuBefore;
    const appMs = Number(host.reports.get("appMs"));

    // curl afterwards, with a singer of its own, the same files three at a time.
    const created = await fetch(`${serviceUrl}/api/singers`, {
      method: "POST",
      headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
      body: JSON.stringify({ name: "curl 宿主基准" }),
    });
    const singerId = ((await created.json()) as { data: { id: number } }).data.id;
    const queue = [...files];
    const curlStart = performance.now();
    const curlOne = async () => {
      for (let file = queue.shift(); file; file = queue.shift()) {
        await run("curl", ["-sS", "-H", `Authorization: Bearer ${token}`, "-F", `file=@${file.path};type=audio/flac`,
          "-F", `title=curl ${file.name}`, "-F", `singerId=${singerId}`, `${serviceUrl}/api/songs/upload`]);
      }
    };
    await Promise.all([curlOne(), curlOne(), curlOne()]);
    const curlMs = performance.now() - curlStart;
    console.log(
      "desktop upload benchmark",
      JSON.stringify({
        files: FILES,
        megabytes: MEGABYTES,
        message: host.reports.get("message"),
        appSeconds: +(appMs / 1000).toFixed(1),
        curlSeconds: +(curlMs / 1000).toFixed(1),
        ratio: +(appMs / curlMs).toFixed(2),
        hostPssBeforeMB: Math.round(before / 2 ** 20),
        hostPssGrowthMB: Math.round((peak - before) / 2 ** 20),
        hostCpuSeconds: +(appCpuTicks / 100).toFixed(1),
        loadAverageBefore: loadBefore,
        loadAverageAfter: loadavg().map((value) => +value.toFixed(2)),
      }),
    );
  }, 900_000);
});
