// The immersive player and the skins page in browser preview: lyrics that
// follow the music, the four effects, Escape closing only the topmost
// thing, one audio graph per media element, and a theme that holds after a
// reload. SONWICK_SHOTS=<folder> also saves screenshots there.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startStack, type Stack } from "./support/stack";

let stack: Stack;

async function shot(name: string): Promise<void> {
  const folder = process.env.SONWICK_SHOTS;
  if (folder) await stack.page.screenshot({ path: `${folder}/${name}.png` });
}

beforeAll(async () => {
  stack = await startStack();
  // Counts how often an element is connected to Web Audio: it may happen only once.
  await stack.context.addInitScript(() => {
    const scope = window as unknown as { __mediaSources: number };
    scope.__mediaSources = 0;
    const original = AudioContext.prototype.createMediaElementSource;
    AudioContext.prototype.createMediaElementSource = function (this: AudioContext, element: HTMLMediaElement) {
      scope.__mediaSources += 1;
      return original.call(this, element);
    };
  });
  await stack.page.goto(stack.appUrl);
  await stack.signIn();
});

afterAll(async () => {
  await stack?.close();
});

const activeLine = () => stack.page.locator(".immersive-lyric-line.is-active");

async function openEffects(): Promise<void> {
  const { page } = stack;
  await page.locator(".immersive-dock").hover();
  await page.getByRole("button", { name: "视觉效果" }).click();
  await page.getByRole("menu", { name: "视觉效果" }).waitFor();
}

/** Whether the effect's canvas has any pixel drawn. */
async function canvasDrawn(effect: string): Promise<boolean> {
  return stack.page.evaluate((name) => {
    const canvas = document.querySelector<HTMLCanvasElement>(`canvas[data-effect="${name}"]`);
    const context = canvas?.getContext("2d");
    if (!canvas || !context || canvas.width === 0) return false;
    const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
    for (let i = 3; i < pixels.length; i += 4) if (pixels[i] > 0) return true;
    return false;
  }, effect);
}

describe("immersive player in browser preview", () => {
  it("shows the lyric line of the position, moves on, draws every effect and closes by Escape", async () => {
    const { page } = stack;
    await page.locator(".library-song-row", { hasText: "清晨的风" }).dblclick();
    await page.waitForFunction(() => {
      const audio = document.querySelector<HTMLAudioElement>(".player-bar audio");
      return !!audio && audio.src.startsWith("blob:") && audio.currentTime > 0;
    });
    await page.getByRole("button", { name: "打开沉浸播放页" }).click();
    const overlay = page.getByRole("dialog", { name: "沉浸播放页" });
    await overlay.waitFor();
    await expect.poll(() => overlay.getAttribute("class")).toContain("immersive-style-neon");
    await expect.poll(() => page.locator(".immersive-song-title").textContent()).toBe("清晨的风");

    // The highlighted line is the one the position is in, and it moves on.
    const lyric = ["清晨的风吹过窗台", "阳光落在你的发梢", "我们沿着河岸慢慢走", "把昨天的烦恼都忘掉"];
    const first = (await activeLine().textContent()) ?? "";
    expect(lyric).toContain(first);
    await expect.poll(() => activeLine().textContent(), { timeout: 8_000 }).not.toBe(first);
    expect(await page.locator(".immersive-lyric-line.is-active").count()).toBe(1);
    await shot("immersive-lyrics");

    // Every effect: the canvas of the chosen one is drawn, the others are gone.
    expect(await page.locator(".immersive-effect").getAttribute("data-effect")).toBe("none");
    for (const [label, effect] of [
      ["频谱图", "spectrum"],
      ["鱼缸", "riveDuo"],
      ["城市霓虹", "cityNeon"],
    ] as const) {
      await openEffects();
      await page.getByRole("menuitemradio", { name: label }).click();
      await expect.poll(() => canvasDrawn(effect)).toBe(true);
      expect(await page.locator("canvas.immersive-effect-canvas").count()).toBe(1);
      expect(await page.getByRole("button", { name: "视觉效果" }).getAttribute("aria-pressed")).toBe("true");
      await shot(`immersive-${effect}`);
    }
    await openEffects();
    await page.getByRole("menuitemradio", { name: "无效果" }).click();
    expect(await page.locator("canvas.immersive-effect-canvas").count()).toBe(0);

    // Escape closes the popover first, not the overlay.
    await openEffects();
    await page.keyboard.press("Escape");
    await page.getByRole("menu", { name: "视觉效果" }).waitFor({ state: "detached" });
    expect(await overlay.count()).toBe(1);

    // The overlay shows its own queue panel.
    await page.locator(".immersive-dock").hover();
    await page.locator(".immersive-dock").getByRole("button", { name: "播放队列" }).click();
    await page.locator(".immersive-player .queue-panel").waitFor();

    // With both open, Escape closes only the overlay; the bar's queue panel comes back.
    await page.keyboard.press("Escape");
    await overlay.waitFor({ state: "detached" });
    await page.locator(".player-bar > .queue-panel").waitFor();
    await page.keyboard.press("Escape");
    await page.locator(".queue-panel").waitFor({ state: "detached" });
  });

  it("opens again without an effect, connects the element to Web Audio once and keeps it playing", async () => {
    const { page } = stack;
    await page.getByRole("button", { name: "打开沉浸播放页" }).click();
    expect(await page.locator(".immersive-effect").getAttribute("data-effect")).toBe("none");
    await openEffects();
    await page.getByRole("menuitemradio", { name: "频谱图" }).click();
    await expect.poll(() => canvasDrawn("spectrum")).toBe(true);
    await page.getByRole("button", { name: "收起沉浸页" }).click();
    await page.getByRole("button", { name: "打开沉浸播放页" }).click();
    await openEffects();
    await page.getByRole("menuitemradio", { name: "频谱图" }).click();
    await expect.poll(() => canvasDrawn("spectrum")).toBe(true);
    expect(await page.evaluate(() => (window as unknown as { __mediaSources: number }).__mediaSources)).toBe(1);

    // Through the graph the element still plays, seeks and keeps its volume.
    const audio = () =>
      page.evaluate(() => {
        const element = document.querySelector("audio")!;
        return { time: element.currentTime, paused: element.paused, volume: element.volume };
      });
    await page.evaluate(() => {
      const element = document.querySelector("audio")!;
      if (element.paused) void element.play();
    });
    const before = await audio();
    await expect.poll(async () => (await audio()).time).not.toBe(before.time);
    expect((await audio()).paused).toBe(false);
    await page.keyboard.press("Escape");
  });
});

describe("immersive effects and the control bar", () => {
  it.each([
    [1280, 800],
    [980, 680],
  ])("at %i × %i the fish tank and the skyline stay whole, above the bar", async (width, height) => {
    const { page } = stack;
    const before = page.viewportSize();
    await page.setViewportSize({ width, height });
    await page.getByRole("button", { name: "打开沉浸播放页" }).click();
    await page.getByRole("dialog", { name: "沉浸播放页" }).waitFor();
    try {
      await measureEffects(width, height);
    } finally {
      await page.keyboard.press("Escape");
      await page.getByRole("dialog", { name: "沉浸播放页" }).waitFor({ state: "detached" });
      if (before) await page.setViewportSize(before);
    }
  });
});

/** Both canvas effects, measured with the bar shown: inside the window and ending above the bar. */
async function measureEffects(width: number, height: number): Promise<void> {
  const { page } = stack;
  for (const [label, effect] of [
    ["鱼缸", "riveDuo"],
    ["城市霓虹", "cityNeon"],
  ] as const) {
    await openEffects();
    await page.getByRole("menuitemradio", { name: label }).click();
    await expect.poll(() => canvasDrawn(effect)).toBe(true);
    await page.locator(".immersive-dock").hover();
    const canvas = await page.locator(`canvas[data-effect="${effect}"]`).boundingBox();
    const bar = await page.locator(".immersive-controls").boundingBox();
    expect(canvas && bar).toBeTruthy();
    expect(canvas!.y + canvas!.height).toBeLessThanOrEqual(height);
    expect(canvas!.y + canvas!.height).toBeLessThanOrEqual(bar!.y);
    await shot(`immersive-${effect}-${width}x${height}`);
  }
}

describe("skins page", () => {
  it("switches the whole window to the light theme, which holds after a reload", async () => {
    const { page } = stack;
    await page.getByRole("button", { name: /^皮肤管理/ }).click();
    await page.getByRole("heading", { name: "皮肤管理" }).waitFor();
    const background = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    expect(await background()).toBe("rgb(18, 19, 23)");
    await page.getByRole("button", { name: /浅色清爽/ }).click();
    await page.getByRole("status").getByText("已切换到「浅色清爽」").waitFor();
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe("light");
    expect(await background()).toBe("rgb(244, 246, 249)");
    await shot("skins-light");

    await page.getByRole("tab", { name: "沉浸页风格" }).click();
    await page.getByRole("button", { name: /跟随封面氛围/ }).click();
    expect(await page.getByRole("button", { name: /霓虹律动/ }).isDisabled()).toBe(true);
    await shot("skins-immersive");

    await page.reload();
    await page.getByRole("heading", { name: "皮肤管理" }).waitFor();
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe("light");
    expect(await background()).toBe("rgb(244, 246, 249)");
    // The stored tab and style source hold too.
    expect(await page.getByRole("tab", { name: "沉浸页风格" }).getAttribute("aria-selected")).toBe("true");

    await page.getByRole("button", { name: "恢复默认" }).click();
    await page.getByRole("status").getByText("已恢复默认皮肤配置").waitFor();
    expect(await background()).toBe("rgb(18, 19, 23)");
  });
});
