// Where one upload's time and memory go in the desktop host (figures, not
// pass/fail): one FLAC file of 30 MB sent to the reference service in each
// of the ways the page can get a local file into a multipart request, timed
// in stages (reading the bytes, building the body, sending), with the
// host's memory (PSS of the host, web and network processes) at its peak
// during each way and the CPU time of those processes per way.
//
//   npm run build && cmake --build build/cmake --target sonwick_test_host
//   bash -c '. scripts/xvfb.sh; npx vitest run --config e2e/bench/vitest.bench.config.ts desktop-upload-stages'
//
// Ways: "bytes" reads the whole file into the script as a Uint8Array and
// wraps it in a Blob (the former way); "blob" takes the file server's
// answer as a Blob (response.blob()) and appends that; "stream" checks
// whether a ReadableStream request body is sent at all.
import { readdir, readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, describe, it } from "vitest";
import { canRunHost, launchHost, type RunningHost } from "../support/host";
import { DEMO_PASSWORD, DEMO_PHONE, startService, type RunningService } from "../support/stack";

const MEGABYTES = Number(process.env.BENCH_UPLOAD_MB ?? 30);
const ROUNDS = Number(process.env.BENCH_UPLOAD_ROUNDS ?? 2);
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

interface Sample {
  pss: number;
  cpuTicks: number;
}

async function sampleRun(marker: string): Promise<Sample> {
  let pss = 0;
  let cpuTicks = 0;
  for (const pid of await readdir("/proc")) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      if (!(await readFile(`/proc/${pid}/environ`, "latin1")).includes(marker)) continue;
      const match = /^Pss:\s+(\d+) kB/m.exec(await readFile(`/proc/${pid}/smaps_rollup`, "utf8"));
      if (match) pss += Number(match[1]) * 1024;
      const stat = await readFile(`/proc/${pid}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      cpuTicks += Number(fields[11]) + Number(fields[12]);
    } catch {
      // ended meanwhile
    }
  }
  return { pss, cpuTicks };
}

interface Params {
  serviceUrl: string;
  token: string;
  singerId: number;
  path: string;
  rounds: number;
}

function stageScript(params: Params): void {
  const ipc = (window as unknown as { __SONWICK_IPC__?: { label: string; fileBase?: string } }).__SONWICK_IPC__;
  if (!ipc || ipc.label !== "main" || !ipc.fileBase) return;
  const report = (key: string, value: unknown) => console.log(`SONWICK-TEST ${JSON.stringify({ key, value })}`);
  const pathB64 = (path: string) => {
    let binary = "";
    for (const byte of new TextEncoder().encode(path)) binary += String.fromCharCode(byte);
    return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
  };
  const name = params.path.slice(params.path.lastIndexOf("/") + 1);
  const fileUrl = `${ipc.fileBase}${pathB64(params.path)}/${encodeURIComponent(name)}`;
  const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));
  const send = async (body: BodyInit, extra: RequestInit = {}) => {
    const response = await fetch(`${params.serviceUrl}/api/songs/upload`, {
      method: "POST",
      headers: { Authorization: `Bearer ${params.token}` },
      body,
      ...extra,
    });
    const text = await response.text();
    if (!response.ok || !text.includes('"code":200')) throw new Error(`upload answered ${response.status} ${text.slice(0, 200)}`);
  };
  const form = (blob: Blob, title: string) => {
    const data = new FormData();
    data.append("file", blob, name);
    data.append("title", title);
    data.append("singerId", String(params.singerId));
    return data;
  };
  const ways: Record<string, (round: number) => Promise<Record<string, number>>> = {
    bytes: async (round) => {
      let t = performance.now();
      const response = await fetch(fileUrl, { cache: "no-store", credentials: "omit" });
      const bytes = new Uint8Array(await response.arrayBuffer());
      const readMs = performance.now() - t;
      t = performance.now();
      const blob = new Blob([new Blob([bytes])], { type: "audio/flac" });
      const data = form(blob, `bytes ${round}`);
      const buildMs = performance.now() - t;
      t = performance.now();
      await send(data);
      return { readMs, buildMs, sendMs: performance.now() - t };
    },
    blob: async (round) => {
      let t = performance.now();
      const response = await fetch(fileUrl, { cache: "no-store", credentials: "omit" });
      const fileBlob = await response.blob();
      const readMs = performance.now() - t;
      t = performance.now();
      const blob = new Blob([fileBlob], { type: "audio/flac" });
      const data = form(blob, `blob ${round}`);
      const buildMs = performance.now() - t;
      t = performance.now();
      await send(data);
      return { readMs, buildMs, sendMs: performance.now() - t };
    },
  };
  const go = async () => {
    // A ReadableStream request body: sent as a stream, refused, or turned into text?
    try {
      const stream = new ReadableStream({
        start(controller) {
          controller.enqueue(new TextEncoder().encode("stream-body"));
          controller.close();
        },
      });
      const request = new Request(`${params.serviceUrl}/api/health`, { method: "POST", body: stream, duplex: "half" } as RequestInit);
      report("streamRequest", { hasContentType: request.headers.has("Content-Type"), bodyUsed: request.bodyUsed });
      const response = await fetch(request);
      report("streamBody", `answered ${response.status}`);
    } catch (error) {
      report("streamBody", `refused: ${String(error)}`);
    }
    for (const way of Object.keys(ways)) {
      for (let round = 0; round < params.rounds; round += 1) {
        await pause(1500);
        report(`${way}-${round}-start`, true);
        const stages = await ways[way](round);
        report(`${way}-${round}-end`, stages);
      }
    }
    await pause(1500);
    report("done", true);
  };
  void go().catch((error: unknown) => report("error", String(error)));
}

afterAll(async () => {
  await host?.stop();
  await service?.stop();
});

async function serviceCall<T>(url: string, path: string, body: unknown, token = ""): Promise<T> {
  const response = await fetch(`${url}${path}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify(body),
  });
  return ((await response.json()) as { data: T }).data;
}

describe.skipIf(!canRunHost)("desktop host upload stages", () => {
  it(`one FLAC file of ${MEGABYTES} MB, each way`, async () => {
    service = await startService();
    const serviceUrl = service.url;
    const auth = await serviceCall<{ accessToken: string }>(serviceUrl, "/api/auth/login", {
      phone: DEMO_PHONE,
      password: DEMO_PASSWORD,
      loginType: "password",
    });
    const singer = await serviceCall<{ id: number }>(serviceUrl, "/api/singers", { name: "分段基准" }, auth.accessToken);
    let marker = "";
    host = await launchHost(async (home) => {
      marker = join(home, "test-script.js");
      const path = join(home, "分段.flac");
      await writeFile(path, flac(MEGABYTES * 1024 * 1024, 7));
      const params: Params = { serviceUrl, token: auth.accessToken, singerId: singer.id, path, rounds: ROUNDS };
      return `(${stageScript.toString()})(${JSON.stringify(params)});\n`;
    });
    const figures: Record<string, unknown> = {};
    let current = "";
    let base: Sample | undefined;
    let peak = 0;
    while (!host.reports.has("done")) {
      if (host.reports.has("error")) throw new Error(String(host.reports.get("error")));
      const sample = await sampleRun(marker);
      const started = [...host.reports.keys()].filter((key) => key.endsWith("-start")).pop()?.replace(/-start$/, "");
      if (started && started !== current) {
        current = started;
        base = sample;
        peak = sample.pss;
      }
      if (current && base) {
        peak = Math.max(peak, sample.pss);
        const stages = host.reports.get(`${current}-end`) as Record<string, number> | undefined;
        if (stages && !figures[current]) {
          figures[current] = {
            ...Object.fromEntries(Object.entries(stages).map(([k, v]) => [k, Math.round(v)])),
            cpuSeconds: +((sample.cpuTicks - base.cpuTicks) / 100).toFixed(2),
            pssBeforeMB: Math.round(base.pss / 2 ** 20),
            pssGrowthMB: Math.round((peak - base.pss) / 2 ** 20),
          };
          console.log("stage", current, JSON.stringify(figures[current]));
        }
      }
      await new Promise((done) => setTimeout(done, 100));
    }
    console.log(
      "desktop upload stages",
      JSON.stringify({ megabytes: MEGABYTES, stream: host.reports.get("streamBody"), streamRequest: host.reports.get("streamRequest"), figures }),
    );
  }, 600_000);
});
