// Immersive player benchmark in the desktop host (WebKitGTK, software
// rendering under Xvfb, main window 1200 × 800): with a cloud song playing
// and the overlay open, each effect in turn is shown for a while and the
// frame rate (requestAnimationFrame intervals in the page) and the CPU time
// of the whole app (the host and every WebKit process it started) are
// measured. Figures, not pass/fail timings.
//
//   npm run build && CCACHE_BASEDIR=/work cmake --build build/cmake -j2 --target sonwick_test_host
//   bash -c '. scripts/xvfb.sh; SONWICK_SERVICE_BIN=build/cmake/service/sonwick-service \
//     npx vitest run --config e2e/bench/vitest.bench.config.ts immersive'
//
// Environment: SONWICK_HOST_BIN, SONWICK_SERVICE_BIN as for the e2e run;
// BENCH_EFFECT_SECONDS (default 10) per effect; BENCH_EFFECTS, a comma list
// of effects to measure (default all four). To find what a frame costs,
// BENCH_VARIANTS='{"name": "css", ...}' measures the effects again under
// each extra style sheet (say, one that hides a layer), after the page as
// it is ("as built"). Writes build/bench/immersive.json.
import { mkdir, readdir, readFile, writeFile } from "node:fs/promises";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { canRunHost, HEADLESS_AUDIO_ENV, launchHost, type RunningHost } from "../support/host";
import { startService, type RunningService } from "../support/stack";
import { demoAccount, type Account } from "../support/desktop";
import { inMainWindow, type PageKit } from "../support/page";

const repoRoot = resolve(fileURLToPath(new URL("../..", import.meta.url)));
const EFFECTS = ["none", "spectrum", "riveDuo", "cityNeon"] as const;
const LABELS: Record<(typeof EFFECTS)[number], string> = { none: "无效果", spectrum: "频谱图", riveDuo: "鱼缸", cityNeon: "城市霓虹" };

interface Params extends Account {
  title: string;
  effects: { value: string; label: string }[];
  seconds: number;
  /** Extra style sheets, each measured in turn after the page as built. */
  variants: { name: string; css: string }[];
}

export interface EffectFrames {
  variant: string;
  effect: string;
  frames: number;
  seconds: number;
  fps: number;
  medianMs: number;
  p95Ms: number;
  worstMs: number;
  /** Canvas size in device pixels, 0 × 0 for "none". */
  canvas: string;
  playing: boolean;
}

/** Runs in the main window's document from its start; reports through the console. */
function immersiveScript(page: PageKit, params: Params) {
  const { report, until, sleep } = page;
  localStorage.setItem("music.baseUrl", params.serviceUrl);
  let clicks = 0;
  /** A real pointer click at the middle of the element, done by the test. */
  const realClick = async (element: Element, count = 1) => {
    const rect = element.getBoundingClientRect();
    clicks += 1;
    report(`click-${clicks}`, { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2, count });
    await sleep(400);
  };
  const button = (label: string, root: ParentNode = document) =>
    [...root.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.title === label || b.textContent?.trim() === label);

  const run = async () => {
    await page.signIn(params);
    const row = await until("the song row", () =>
      [...document.querySelectorAll(".library-song-row")].find((r) => r.textContent?.includes(params.title)),
    );
    await realClick(row, 2);
    const audio = document.querySelector<HTMLAudioElement>(".player-bar audio")!;
    await until("playback", () => audio.currentTime > 0);
    await realClick(button("打开沉浸播放页")!);
    await until("the overlay", () => document.querySelector(".immersive-player"));

    const results: unknown[] = [];
    const sheet = document.createElement("style");
    document.head.append(sheet);
    const runs = [{ name: "as built", css: "" }, ...params.variants].flatMap((variant) =>
      params.effects.map((effect) => ({ variant, effect })),
    );
    for (const { variant, effect } of runs) {
      sheet.textContent = "";
      // Focus inside the bottom bar shows it; after the click the pointer stays over it.
      const effects = await until("the effects button", () => button("视觉效果", document.querySelector(".immersive-player")!));
      effects.focus();
      // Until the bar has slid in, also on a busy machine.
      await until("the bottom bar", () => effects.getBoundingClientRect().bottom < window.innerHeight - 10);
      await sleep(600);
      await realClick(effects);
      const menu = await until("the effects menu", () => document.querySelector('[aria-label="视觉效果"][role="menu"]'));
      await realClick(button(effect.label, menu)!);
      await until("the effect", () => document.querySelector(`.immersive-effect[data-effect="${effect.value}"]`));
      // After the choice, so a sheet may hide the bottom bar too.
      sheet.textContent = variant.css;
      await sleep(1000);
      const key = `${variant.name}/${effect.value}`;
      report(`cpu-start-${key}`, performance.now());
      await sleep(300);
      const intervals: number[] = [];
      const start = performance.now();
      let last = start;
      await new Promise<void>((done) => {
        const tick = () => {
          // The page's clock: frame timestamps may lag behind it.
          const now = performance.now();
          intervals.push(now - last);
          last = now;
          if (now - start < params.seconds * 1000) requestAnimationFrame(tick);
          else done();
        };
        requestAnimationFrame(tick);
      });
      report(`cpu-end-${key}`, performance.now());
      await sleep(300);
      const elapsed = (last - start) / 1000;
      const sorted = intervals.slice(1).sort((a, b) => a - b);
      const canvas = document.querySelector<HTMLCanvasElement>("canvas.immersive-effect-canvas");
      results.push({
        variant: variant.name,
        effect: effect.value,
        frames: intervals.length,
        seconds: Math.round(elapsed * 100) / 100,
        fps: Math.round((intervals.length / elapsed) * 10) / 10,
        medianMs: Math.round(sorted[Math.floor(sorted.length / 2)] * 10) / 10,
        p95Ms: Math.round(sorted[Math.floor(sorted.length * 0.95)] * 10) / 10,
        worstMs: Math.round(sorted[sorted.length - 1] * 10) / 10,
        canvas: canvas ? `${canvas.width} × ${canvas.height}` : "0 × 0",
        playing: !audio.paused && audio.currentTime > 0,
      });
      report(`frames-${key}`, results[results.length - 1]);
    }
    report("result", { userAgent: navigator.userAgent, effects: results });
  };
  return run();
}

function chosenEffects(): (typeof EFFECTS)[number][] {
  const asked = process.env.BENCH_EFFECTS?.split(",").map((name) => name.trim());
  return asked ? EFFECTS.filter((effect) => asked.includes(effect)) : [...EFFECTS];
}

/** The run's CPU share of one core, and per frame shown (which tells changes apart even on a busy machine). */
function summary(frames: EffectFrames, cpu: Record<string, { ticks: number; at: number }>) {
  const from = cpu[`cpu-start-${frames.variant}/${frames.effect}`];
  const to = cpu[`cpu-end-${frames.variant}/${frames.effect}`];
  const cpuPercentOfOneCore = !from || !to ? Number.NaN : Math.round(((to.ticks - from.ticks) / 100 / ((to.at - from.at) / 1000)) * 1000) / 10;
  const cpuMsPerFrame = Math.round((cpuPercentOfOneCore * 10 * 10) / frames.fps) / 10;
  return { variant: frames.variant, effect: frames.effect, fps: frames.fps, cpuPercentOfOneCore, cpuMsPerFrame, p95Ms: frames.p95Ms };
}

/** CPU ticks (user + system) of every process started for this host. */
async function appTicks(home: string): Promise<number> {
  let ticks = 0;
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const environ = await readFile(`/proc/${entry}/environ`, "utf8");
      if (!environ.includes(join(home, "test-script.js"))) continue;
      const stat = await readFile(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      // gone, or not ours to read
    }
  }
  return ticks;
}

describe("immersive player benchmark", () => {
  it.skipIf(!canRunHost)("desktop host (WebKitGTK): frame rate and CPU per effect", async () => {
    let service: RunningService | undefined;
    let host: RunningHost | undefined;
    try {
      service = await startService();
      const params: Params = {
        ...demoAccount(service),
        title: "清晨的风",
        effects: chosenEffects().map((value) => ({ value, label: LABELS[value] })),
        seconds: Number(process.env.BENCH_EFFECT_SECONDS ?? 10),
        variants: Object.entries(JSON.parse(process.env.BENCH_VARIANTS ?? "{}") as Record<string, string>).map(
          ([name, css]) => ({ name, css }),
        ),
      };
      host = await launchHost(() => inMainWindow(immersiveScript, params), HEADLESS_AUDIO_ENV);
      const running = host;
      const cpu: Record<string, { ticks: number; at: number }> = {};
      const runs = params.effects.length * (params.variants.length + 1);
      const deadline = Date.now() + 120_000 + runs * (params.seconds + 8) * 1000;
      for (let served = 1; !running.reports.has("result"); ) {
        if (running.reports.has("error")) {
          // What was measured before the failure still counts.
          const measured = [...running.reports.entries()].filter(([key]) => key.startsWith("frames-")).map(([, value]) => value as EffectFrames);
          console.table(measured.map((frames) => ({ ...summary(frames, cpu), canvas: frames.canvas })));
          throw new Error(`${String(running.reports.get("error"))}\n${running.output()}`);
        }
        if (Date.now() > deadline) throw new Error(`no result in time\n${running.output()}`);
        const request = running.reports.get(`click-${served}`) as { x: number; y: number; count?: number } | undefined;
        if (request) {
          await running.click(request.x, request.y, request.count ?? 1);
          served += 1;
          continue;
        }
        for (const key of running.reports.keys()) {
          if (key.startsWith("cpu-") && !cpu[key]) cpu[key] = { ticks: await appTicks(running.home), at: performance.now() };
        }
        await new Promise((done) => setTimeout(done, 20));
      }
      if (process.env.BENCH_VERBOSE) console.log(running.output());
      const result = running.reports.get("result") as { userAgent: string; effects: EffectFrames[] };
      const figures = {
        userAgent: result.userAgent,
        loadAverage: (await readFile("/proc/loadavg", "utf8")).split(" ").slice(0, 3).join(" "),
        effects: result.effects.map((frames) => {
          const { cpuPercentOfOneCore, cpuMsPerFrame } = summary(frames, cpu);
          return { ...frames, cpuPercentOfOneCore, cpuMsPerFrame };
        }),
      };
      const folder = join(repoRoot, "build/bench");
      await mkdir(folder, { recursive: true });
      await writeFile(join(folder, "immersive.json"), `${JSON.stringify(figures, null, 2)}\n`);
      console.log(`IMMERSIVE-BENCH ${JSON.stringify(figures, null, 2)}`);
      console.log(`load average ${figures.loadAverage}`);
      console.table(result.effects.map((frames) => ({ ...summary(frames, cpu), canvas: frames.canvas })));
      expect(figures.effects).toHaveLength(runs);
    } finally {
      await host?.stop();
      await service?.stop();
    }
  });
});
