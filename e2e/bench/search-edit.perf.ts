// Search and avatar benchmarks in browser preview (figures, not pass/fail):
//  - quick results of the top bar's search box against a space of 20,000
//    songs (the reference service's bench data: titles cycling through ten
//    words, 100 singers, 200 albums): the last keystroke to the panel's
//    results painted, and the part of it after the 220 ms settle;
//  - the singer editor's avatar crop of a 20-megapixel photo, saved
//    BENCH_CROP_PAUSE_MS (default 1500) after the photo shows: the click on
//    save to the avatar upload starting (the singer's save, the crop and the
//    JPEG encode), the singer's save answered to the upload starting, and the
//    longest task the window's thread ran meanwhile.
//
//   npm run build
//   npx vitest run --config e2e/bench/vitest.bench.config.ts search-edit
//   (BENCH_SKIP_SEARCH=1 runs only the avatar part, without the 20,000 uploads)
//
// Environment: SONWICK_SERVICE_BIN, SONWICK_CHROMIUM as for the e2e run;
// BENCH_SEARCH_RUNS (default 10), BENCH_CROP_RUNS (default 5).
import { mkdir, writeFile } from "node:fs/promises";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, describe, expect, it } from "vitest";
import { DEMO_PASSWORD, DEMO_PHONE, startStack, type Stack } from "../support/stack";

const repoRoot = resolve(fileURLToPath(new URL("../..", import.meta.url)));
const SONGS = 20_000;
const WORDS = ["晴天", "夜曲", "稻香", "七里香", "青花瓷", "Hello", "Yesterday", "彩虹", "告白气球", "Rain"];
const SEARCH_RUNS = Number(process.env.BENCH_SEARCH_RUNS ?? 10);
const CROP_RUNS = Number(process.env.BENCH_CROP_RUNS ?? 5);
const CROP_PAUSE_MS = Number(process.env.BENCH_CROP_PAUSE_MS ?? 1500);
const figures: Record<string, unknown> = {};
let stack: Stack | undefined;
let token = "";

afterAll(async () => {
  await stack?.close();
  await mkdir(join(repoRoot, "build/bench"), { recursive: true });
  await writeFile(join(repoRoot, "build/bench/search-edit.json"), JSON.stringify(figures, null, 2));
  console.log(JSON.stringify(figures, null, 2));
});

function wav(seconds: number, rate = 8000): Buffer {
  const data = Buffer.alloc(Math.round(seconds * rate) * 2);
  const head = Buffer.alloc(44);
  head.write("RIFF", 0);
  head.writeUInt32LE(36 + data.length, 4);
  head.write("WAVEfmt ", 8);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(rate, 24);
  head.writeUInt32LE(rate * 2, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write("data", 36);
  head.writeUInt32LE(data.length, 40);
  return Buffer.concat([head, data]);
}

const stats = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { runs: values.length, median: Math.round(at(0.5)), p90: Math.round(at(0.9)), max: Math.round(sorted[sorted.length - 1]) };
};

describe("search and avatar benchmarks in browser preview", () => {
  const searching = process.env.BENCH_SKIP_SEARCH !== "1";

  it("signs in", async () => {
    stack = await startStack();
    const { page } = stack;
    await page.goto(stack.appUrl);
    await page.getByPlaceholder("请输入手机号").fill(DEMO_PHONE);
    await page.getByPlaceholder("请输入密码").fill(DEMO_PASSWORD);
    await page.getByRole("button", { name: "登录", exact: true }).click();
    await page.locator(".library-page").waitFor();
    token = await page.evaluate(() => localStorage.getItem("music.accessToken") ?? "");
  });

  it.runIf(searching)("fills the demo space with 20,000 songs", async () => {
    const { serviceUrl } = stack!;
    const call = async (method: string, path: string, body?: unknown | FormData) => {
      const form = body instanceof FormData;
      const answer = await fetch(serviceUrl + path, {
        method,
        headers: { Authorization: `Bearer ${token}`, ...(form || body === undefined ? {} : { "Content-Type": "application/json" }) },
        body: form ? body : body === undefined ? undefined : JSON.stringify(body),
      });
      const envelope = (await answer.json()) as { code: number; message: string; data: { id: number } };
      if (envelope.code !== 200) throw new Error(`${path}: ${envelope.message}`);
      return envelope.data;
    };

    const started = Date.now();
    const singers: number[] = [];
    for (let i = 0; i < 100; i += 1) singers.push((await call("POST", "/api/singers", { name: `歌手${String(i).padStart(3, "0")}` })).id);
    const albums: number[] = [];
    for (let i = 0; i < 200; i += 1) {
      albums.push((await call("POST", "/api/albums", { title: `专辑${String(i).padStart(3, "0")}`, singerId: singers[i % 100] })).id);
    }
    const audio = new Blob([wav(0.1)], { type: "audio/wav" });
    let next = 0;
    const worker = async () => {
      for (let i = next++; i < SONGS; i = next++) {
        const form = new FormData();
        form.append("file", audio, "s.wav");
        form.append("title", `${WORDS[i % WORDS.length]} ${i}`);
        form.append("singerId", String(singers[i % 100]));
        form.append("albumId", String(albums[i % 200]));
        await call("POST", "/api/songs/upload", form);
      }
    };
    await Promise.all(Array.from({ length: 6 }, worker));
    figures.fillSeconds = Math.round((Date.now() - started) / 1000);
  }, 1_800_000);

  it.runIf(searching)("quick results against 20,000 songs", async () => {
    const page = stack!.page;

    // Quick results: each run types a keyword not asked before, so the
    // answer is not cached, and waits for the panel's song section.
    const searchMs: number[] = [];
    for (let run = 0; run < SEARCH_RUNS; run += 1) {
      const keyword = `${WORDS[run % WORDS.length]} ${1000 + run}`;
      const ms = await page.evaluate(async (text) => {
        const input = document.querySelector<HTMLInputElement>(".search-box input")!;
        const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
        input.focus();
        setter.call(input, "");
        input.dispatchEvent(new Event("input", { bubbles: true }));
        await new Promise((done) => setTimeout(done, 300));
        setter.call(input, text);
        input.dispatchEvent(new Event("input", { bubbles: true }));
        const typed = performance.now();
        for (;;) {
          await new Promise((done) => requestAnimationFrame(done));
          const item = [...document.querySelectorAll(".quick-panel .quick-item strong")].find((el) => el.textContent === text);
          if (item) return performance.now() - typed;
          if (performance.now() - typed > 10_000) throw new Error(`no quick result for ${text}`);
        }
      }, keyword);
      searchMs.push(ms);
    }
    figures.quickResultsRunsMs = searchMs.map(Math.round);
    figures.quickResultsAfterKeystrokeMs = stats(searchMs);
    figures.quickResultsAfterSettleMs = stats(searchMs.map((ms) => ms - 220));
    expect(searchMs.length).toBe(SEARCH_RUNS);
    await page.keyboard.press("Escape");
  });

  it("avatar crop of a 20-megapixel photo", async () => {
    const page = stack!.page;

    // Avatar crop of a 5472 × 3648 JPEG (20 megapixels).
    const photo = await page.evaluate(async () => {
      const canvas = new OffscreenCanvas(5472, 3648);
      const context = canvas.getContext("2d")!;
      const gradient = context.createLinearGradient(0, 0, 5472, 3648);
      gradient.addColorStop(0, "#c33");
      gradient.addColorStop(1, "#36c");
      context.fillStyle = gradient;
      context.fillRect(0, 0, 5472, 3648);
      for (let i = 0; i < 4000; i += 1) {
        context.fillStyle = `hsl(${i % 360} 70% 50%)`;
        context.fillRect((i * 7919) % 5472, (i * 104729) % 3648, 40, 40);
      }
      const blob = await canvas.convertToBlob({ type: "image/jpeg", quality: 0.9 });
      const bytes = new Uint8Array(await blob.arrayBuffer());
      let text = "";
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(text);
    });
    figures.photoBytes = Buffer.from(photo, "base64").length;
    // The singer's save answered and the avatar upload starting are marked
    // from a wrapper around fetch; long tasks are kept to find the longest
    // between the two marks.
    await page.evaluate(() => {
      const holder = window as unknown as { __marks: Record<string, number>; __longTasks: PerformanceEntry[] };
      holder.__marks = {};
      holder.__longTasks = [];
      const original = window.fetch.bind(window);
      window.fetch = async (input, init) => {
        const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
        const path = new URL(url, location.href).pathname;
        const post = (init?.method ?? "GET") === "POST";
        if (post && path.endsWith("/avatar")) holder.__marks.upload ??= performance.now();
        const answer = await original(input, init);
        if (post && path === "/api/singers") holder.__marks.saved ??= performance.now();
        return answer;
      };
      new PerformanceObserver((list) => holder.__longTasks.push(...list.getEntries())).observe({ entryTypes: ["longtask"] });
    });
    const library = page.locator(".library-page");
    await library.getByRole("tab", { name: "歌手" }).click();
    const cropMs: number[] = [];
    const longTaskMs: number[] = [];
    const clickMs: number[] = [];
    for (let run = 0; run < CROP_RUNS; run += 1) {
      await library.getByRole("button", { name: "新建歌手" }).click();
      const dialog = page.getByRole("dialog", { name: "新建歌手" });
      await dialog.getByLabel("歌手名称").fill(`头像测试${run}`);
      await dialog.locator('input[type="file"]').setInputFiles({ name: "photo.jpg", mimeType: "image/jpeg", buffer: Buffer.from(photo, "base64") });
      await dialog.locator(".avatar-crop-frame img").waitFor();
      // The user looks at the crop before saving; the photo decodes meanwhile.
      await page.waitForTimeout(CROP_PAUSE_MS);
      await page.evaluate(() => {
        const holder = window as unknown as { __marks: Record<string, number>; __longTasks: PerformanceEntry[] };
        holder.__marks = { click: performance.now() };
        holder.__longTasks = [];
      });
      await dialog.getByRole("button", { name: "创建歌手" }).click();
      // The notice of the run before may still show: wait for this run's upload.
      await page.waitForFunction(() => (window as unknown as { __marks: Record<string, number> }).__marks.upload !== undefined);
      await dialog.waitFor({ state: "detached" });
      const marks = await page.evaluate(() => {
        const holder = window as unknown as { __marks: Record<string, number>; __longTasks: PerformanceEntry[] };
        const { click, saved, upload } = holder.__marks;
        const during = holder.__longTasks.filter((task) => task.startTime + task.duration > click && task.startTime < upload);
        return { click, saved, upload, longest: Math.max(0, ...during.map((task) => task.duration)) };
      });
      cropMs.push(marks.upload - marks.saved);
      clickMs.push(marks.upload - marks.click);
      longTaskMs.push(marks.longest);
    }
    figures.avatarCropRunsMs = cropMs.map(Math.round);
    figures.avatarCropEncodeMs = stats(cropMs);
    figures.avatarClickToUploadMs = stats(clickMs);
    figures.avatarLongestTaskMs = stats(longTaskMs);
    figures.userAgent = await page.evaluate(() => navigator.userAgent);
  });
});
