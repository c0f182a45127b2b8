// Upload benchmark in browser preview (figures, not pass/fail): 20 FLAC
// files of 30 MB picked on the upload page and uploaded three at a time,
// against curl uploading the same files three at a time to the same
// service in the same run. Memory: the growth of the browser's processes
// (PSS of every process of the run's profile) from before picking to the
// largest value sampled during the run.
//
//   npm run build
//   npx vitest run --config e2e/bench/vitest.bench.config.ts upload
//
// Environment: SONWICK_SERVICE_BIN, SONWICK_CHROMIUM as for the e2e run;
// BENCH_UPLOAD_FILES (default 20), BENCH_UPLOAD_MB (default 30).
import { execFile } from "node:child_process";
import { mkdtemp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { afterAll, describe, expect, it } from "vitest";
import { startStack, type Stack } from "../support/stack";

const run = promisify(execFile);
const FILES = Number(process.env.BENCH_UPLOAD_FILES ?? 20);
const MEGABYTES = Number(process.env.BENCH_UPLOAD_MB ?? 30);
let stack: Stack | undefined;
let dir = "";

/** A file the service takes as FLAC: STREAMINFO, then a frame sync and filler. */
function flac(bytes: number, seed: number): Buffer {
  const out = Buffer.alloc(bytes);
  out.write("fLaC", 0, "ascii");
  out[4] = 0x80; // last metadata block, STREAMINFO
  out.writeUIntBE(34, 5, 3);
  const info = 8;
  // 44.1 kHz, 2 channels, 16 bits, 180 s of samples.
  const rate = 44_100;
  const samples = rate * 180;
  out[info + 10] = (rate >> 12) & 0xff;
  out[info + 11] = (rate >> 4) & 0xff;
  out[info + 12] = ((rate & 0x0f) << 4) | (1 << 1) | 0;
  out[info + 13] = (15 << 4) | Math.floor(samples / 2 ** 32);
  out.writeUInt32BE(samples >>> 0, info + 14);
  out[42] = 0xff;
  out[43] = 0xf8;
  for (let i = 44; i < bytes; i += 4096) out[i] = (i + seed) & 0xff;
  return out;
}

async function browserPss(profileMarker: string): Promise<number> {
  let total = 0;
  for (const pid of await readdir("/proc")) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const cmdline = await readFile(`/proc/${pid}/cmdline`, "utf8");
      if (!cmdline.includes(profileMarker)) continue;
      const rollup = await readFile(`/proc/${pid}/smaps_rollup`, "utf8");
      const match = /^Pss:\s+(\d+) kB/m.exec(rollup);
      if (match) total += Number(match[1]) * 1024;
    } catch {
      // the process ended meanwhile
    }
  }
  return total;
}

/** The --user-data-dir argument of the browser this process started. */
async function profileOfOwnBrowser(): Promise<string> {
  for (const pid of await readdir("/proc")) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const stat = await readFile(`/proc/${pid}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (ppid !== process.pid) continue;
      const args = (await readFile(`/proc/${pid}/cmdline`, "utf8")).split("\0");
      const profile = args.find((arg) => arg.startsWith("--user-data-dir="));
      if (profile) return profile;
    } catch {
      // the process ended meanwhile
    }
  }
  throw new Error("browser process not found");
}

afterAll(async () => {
  await stack?.close();
  if (dir) await rm(dir, { recursive: true, force: true });
});

describe("upload of large files", () => {
  it(`${FILES} FLAC files of ${MEGABYTES} MB: the page against curl, three at a time`, async () => {
    dir = await mkdtemp(join(tmpdir(), "sonwick-upload-bench-"));
    const names: string[] = [];
    for (let i = 0; i < FILES; i += 1) {
      const name = `基准歌手 - 大文件${String(i).padStart(2, "0")}.flac`;
      await writeFile(join(dir, name), flac(MEGABYTES * 1024 * 1024, i));
      names.push(name);
    }
    stack = await startStack();
    const { page } = stack;
    await page.goto(stack.appUrl);
    await stack.signIn();
    const token = await page.evaluate(() => localStorage.getItem("music.accessToken") ?? "");
    const base = stack.serviceUrl;

    // curl: a singer of its own, then every file three at a time.
    const created = await fetch(`${base}/api/singers`, {
      method: "POST",
      headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
      body: JSON.stringify({ name: "curl 基准" }),
    });
    const singerId = ((await created.json()) as { data: { id: number } }).data.id;
    const curlStart = performance.now();
    const queue = [...names];
    const curlOne = async () => {
      for (let name = queue.shift(); name; name = queue.shift()) {
        const { stdout } = await run("curl", [
          "-sS", "-H", `Authorization: Bearer ${token}`,
          "-F", `file=@${join(dir, name)};type=audio/flac`,
          "-F", `title=curl ${name}`, "-F", `singerId=${singerId}`,
          `${base}/api/songs/upload`,
        ]);
        expect(stdout).toContain('"code":200');
      }
    };
    await Promise.all([curlOne(), curlOne(), curlOne()]);
    const curlMs = performance.now() - curlStart;

    const marker = await profileOfOwnBrowser();
    await page.getByRole("button", { name: "上传与整理" }).click();
    await page.getByRole("button", { name: "文件名识别" }).click();
    const before = await browserPss(marker);
    await page.getByTestId("upload-file-input").setInputFiles(names.map((name) => join(dir, name)));
    await page.getByText(`已加入 ${FILES} 个音频文件。`).waitFor();
    const appStart = performance.now();
    await page.getByRole("button", { name: "上传入库" }).click();
    let peak = before;
    let done = false;
    const sampling = (async () => {
      while (!done) {
        peak = Math.max(peak, await browserPss(marker));
        await new Promise((go) => setTimeout(go, 250));
      }
    })();
    await page.getByText(`正式上传完成：成功 ${FILES} 首，失败 0 首。`).waitFor({ timeout: 600_000 });
    const appMs = performance.now() - appStart;
    done = true;
    await sampling;

    const figures = {
      files: FILES,
      megabytes: MEGABYTES,
      curlSeconds: +(curlMs / 1000).toFixed(1),
      appSeconds: +(appMs / 1000).toFixed(1),
      ratio: +(appMs / curlMs).toFixed(2),
      browserPssBeforeMB: Math.round(before / 2 ** 20),
      browserPssGrowthMB: Math.round((peak - before) / 2 ** 20),
      loadAverage: loadavg().map((value) => +value.toFixed(2)),
    };
    console.log("upload benchmark", JSON.stringify(figures));
  });
});
