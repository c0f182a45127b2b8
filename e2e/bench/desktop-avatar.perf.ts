// Singer avatar crop of a 20-megapixel photo in the desktop host (WebKitGTK,
// software rendering under Xvfb): the photo is picked, the crop's handle is
// dragged with the real pointer, and the singer is saved BENCH_CROP_PAUSE_MS
// (default 1500) after the photo shows, as a user looks at the crop first.
// Figures, not pass/fail timings:
//  - save clicked → avatar upload starting (the singer's save, the crop and
//    the JPEG encode), and the singer's save answered → upload starting;
//  - the longest gap of a 10 ms page timer over the same time.
//
//   npm run build && CCACHE_BASEDIR=/work cmake --build build/cmake -j2 --target sonwick_test_host
//   bash -c '. scripts/xvfb.sh; SONWICK_SERVICE_BIN=build/cmake/service/sonwick-service \
//     npx vitest run --config e2e/bench/vitest.bench.config.ts desktop-avatar'
//
// Environment: SONWICK_HOST_BIN, SONWICK_SERVICE_BIN as for the e2e run;
// BENCH_CROP_RUNS (default 5). Writes build/bench/desktop-avatar.json.
import { mkdir, writeFile } from "node:fs/promises";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { launchAvatarHost, type AvatarRun } from "../support/avatar-desktop";
import { canRunHost } from "../support/host";
import { DEMO_PASSWORD, DEMO_PHONE, startService } from "../support/stack";

const repoRoot = resolve(fileURLToPath(new URL("../..", import.meta.url)));
const RUNS = Number(process.env.BENCH_CROP_RUNS ?? 5);
const PAUSE_MS = Number(process.env.BENCH_CROP_PAUSE_MS ?? 1500);

function stats(values: number[]) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { runs: values.length, median: at(0.5), max: sorted[sorted.length - 1] };
}

describe.skipIf(!canRunHost)("avatar crop benchmark", () => {
  it("desktop host (WebKitGTK): a 20-megapixel photo", async () => {
    const service = await startService();
    const host = await launchAvatarHost({
      serviceUrl: service.url,
      phone: DEMO_PHONE,
      password: DEMO_PASSWORD,
      width: 5472,
      height: 3648,
      runs: RUNS,
      pauseMs: PAUSE_MS,
    });
    try {
      const runs = (await host.waitServingClicks("runs", 60_000 + RUNS * 60_000)) as AvatarRun[];
      const figures = {
        photo: "5472 × 3648 JPEG",
        pauseMs: PAUSE_MS,
        loadAverage: (await import("node:os")).loadavg().map((v) => Number(v.toFixed(2))),
        runs,
        clickToUploadMs: stats(runs.map((run) => run.clickToUploadMs)),
        savedToUploadMs: stats(runs.map((run) => run.savedToUploadMs)),
        longestGapMs: stats(runs.map((run) => run.longestGapMs)),
      };
      await mkdir(join(repoRoot, "build/bench"), { recursive: true });
      await writeFile(join(repoRoot, "build/bench/desktop-avatar.json"), JSON.stringify(figures, null, 2));
      console.log(JSON.stringify(figures, null, 2));
      expect(runs.every((run) => Math.max(...run.avatarSize) === 512)).toBe(true);
    } finally {
      await host.stop();
      await service.stop();
    }
  }, 120_000 + RUNS * 60_000);
});
