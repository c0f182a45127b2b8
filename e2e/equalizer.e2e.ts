/**
 * The equaliser in browser preview: switched on from the player bar's sound
 * menu, a band moved on the settings tab it leads to, the setting kept over a
 * reload, and a sine rendered offline through the same effect chain playback
 * builds, at the band's frequency and far from it. Then a song of the
 * library plays through it, with the spectrum reading its sound.
 * SONWICK_SHOTS=<folder> also saves screenshots there.
 */
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startStack, type Stack } from "./support/stack";

const repoRoot = resolve(fileURLToPath(new URL("..", import.meta.url)));
let stack: Stack;
let chainScript = "";

/** The effect chain and the settings it is given, bundled for the page as `SonwickEffects`. */
async function bundleChain(): Promise<string> {
  const dir = await mkdtemp(join(tmpdir(), "sonwick-eq-"));
  try {
    const entry = join(dir, "entry.ts");
    await writeFile(
      entry,
      [
        `export { createEffectChain } from ${JSON.stringify(join(repoRoot, "ui/playback/effect-chain.ts"))};`,
        `export { effectSettings } from ${JSON.stringify(join(repoRoot, "ui/playback/loudness.ts"))};`,
        `export { readEqualizer } from ${JSON.stringify(join(repoRoot, "ui/state/audio-effects.ts"))};`,
      ].join("\n"),
    );
    const result = await build({
      configFile: false,
      logLevel: "silent",
      root: dir,
      define: { "process.env.NODE_ENV": JSON.stringify("production") },
      build: { write: false, minify: false, lib: { entry, formats: ["iife"], name: "SonwickEffects", fileName: "effects" } },
    });
    const output = (Array.isArray(result) ? result[0] : result) as { output: { code?: string }[] };
    return output.output[0].code ?? "";
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

async function shot(name: string): Promise<void> {
  const folder = process.env.SONWICK_SHOTS;
  if (folder) await stack.page.screenshot({ path: `${folder}/${name}.png` });
}

beforeAll(async () => {
  chainScript = await bundleChain();
  stack = await startStack();
  stack.page.setDefaultTimeout(15_000);
  // Counts the equaliser's filters the page makes and the loudest spectrum reading.
  await stack.context.addInitScript(() => {
    const scope = window as unknown as { __filters: number; __loudest: number };
    scope.__filters = 0;
    scope.__loudest = 0;
    const createFilter = AudioContext.prototype.createBiquadFilter;
    AudioContext.prototype.createBiquadFilter = function (this: AudioContext) {
      scope.__filters += 1;
      return createFilter.call(this);
    };
    const read = AnalyserNode.prototype.getByteFrequencyData;
    AnalyserNode.prototype.getByteFrequencyData = function (this: AnalyserNode, array: Uint8Array<ArrayBuffer>) {
      read.call(this, array);
      for (const value of array) scope.__loudest = Math.max(scope.__loudest, value);
    };
  });
  await stack.page.goto(stack.appUrl);
});

afterAll(async () => {
  await stack?.close();
});

/** dB the stored equaliser adds to a sine of `frequency`, rendered offline at 48 kHz. */
function gainAt(frequency: number): Promise<number> {
  return stack.page.evaluate(async (hz) => {
    type Effects = {
      createEffectChain(context: BaseAudioContext, input: AudioNode, output: AudioNode): { apply(settings: unknown): void };
      effectSettings(equalizer: unknown, mode: "off", gains: null): unknown;
      readEqualizer(raw: string | null): unknown;
    };
    const effects = (window as unknown as { SonwickEffects: Effects }).SonwickEffects;
    const rate = 48_000;
    async function rms(equalised: boolean): Promise<number> {
      const context = new OfflineAudioContext(1, rate, rate);
      const sine = context.createOscillator();
      sine.frequency.value = hz;
      const chain = effects.createEffectChain(context, sine, context.destination);
      if (equalised) chain.apply(effects.effectSettings(effects.readEqualizer(localStorage.getItem("music.audio.equalizer")), "off", null));
      sine.start();
      const samples = (await context.startRendering()).getChannelData(0);
      // The second half, once the filters have settled.
      let sum = 0;
      for (let i = rate / 2; i < rate; i += 1) sum += samples[i] * samples[i];
      return Math.sqrt(sum / (rate / 2));
    }
    return 20 * Math.log10((await rms(true)) / (await rms(false)));
  }, frequency);
}

describe("equaliser in browser preview", () => {
  it("is switched on from the player bar, tuned on its settings tab, kept over a reload and lifts its band", async () => {
    const { page } = stack;
    await page.getByRole("button", { name: "音效" }).click();
    const menu = page.getByRole("dialog", { name: "音效" });
    await menu.getByRole("switch").check();
    await shot("effects-menu");
    await menu.getByRole("button", { name: "更多音效设置" }).click();
    await page.getByRole("heading", { name: "系统设置" }).waitFor();
    await expect.poll(() => page.getByRole("tab", { name: "音效" }).getAttribute("aria-selected")).toBe("true");

    expect(await page.getByRole("switch", { name: /启用均衡器/ }).isChecked()).toBe(true);
    await page.getByRole("slider", { name: "1 kHz" }).fill("9");
    await expect.poll(() => page.getByText("+9.0 dB").count()).toBe(1);

    await page.reload();
    await page.getByRole("heading", { name: "系统设置" }).waitFor();
    expect(await page.getByRole("tab", { name: "音效" }).getAttribute("aria-selected")).toBe("true");
    expect(await page.getByRole("slider", { name: "1 kHz" }).inputValue()).toBe("9");
    expect(await page.getByRole("combobox", { name: "均衡器预设" }).textContent()).toContain("自定义");

    await shot("effects-tab");
    await page.addScriptTag({ content: chainScript });
    expect(await gainAt(1000)).toBeCloseTo(9, 1);
    expect(Math.abs(await gainAt(125))).toBeLessThan(0.3);
  });

  it("plays a song through the equaliser, and the spectrum still reads it", async () => {
    const { page } = stack;
    await page.getByRole("navigation", { name: "主导航" }).getByRole("button", { name: "云端音乐库" }).click();
    await stack.signIn();
    await page.locator(".library-song-row", { hasText: "清晨的风" }).dblclick();
    await page.waitForFunction(() => {
      const audio = document.querySelector<HTMLAudioElement>(".player-bar audio");
      return !!audio && audio.src.startsWith("blob:") && audio.currentTime > 0.5;
    });
    expect(await page.evaluate(() => (window as unknown as { __filters: number }).__filters)).toBe(10);
    await page.getByRole("button", { name: "打开沉浸播放页" }).click();
    await page.locator(".immersive-dock").hover();
    await page.getByRole("button", { name: "视觉效果" }).click();
    await page.getByRole("menuitemradio", { name: "频谱图" }).click();
    await expect.poll(() => page.evaluate(() => (window as unknown as { __loudest: number }).__loudest)).toBeGreaterThan(0);
    const before = await page.evaluate(() => document.querySelector<HTMLAudioElement>(".player-bar audio")?.currentTime ?? 0);
    await expect.poll(() => page.evaluate(() => document.querySelector<HTMLAudioElement>(".player-bar audio")?.currentTime ?? 0)).toBeGreaterThan(before + 0.5);
  });
});
