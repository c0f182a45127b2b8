// Local music in browser preview: files picked one by one through the page's
// file picker are named from their tags, show their embedded cover and play.
import { execFileSync } from "node:child_process";
import { mkdtemp, readdir, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { startStack, type Stack } from "./support/stack";

const repoRoot = resolve(fileURLToPath(new URL("..", import.meta.url)));
let stack: Stack;
let folder = "";

async function audioFiles(dir: string): Promise<string[]> {
  const found: string[] = [];
  for (const entry of await readdir(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) found.push(...(await audioFiles(path)));
    else if (/\.(mp3|flac)$/.test(entry.name)) found.push(path);
  }
  return found.sort();
}

beforeEach(async () => {
  folder = await mkdtemp(join(tmpdir(), "sonwick-local-"));
  execFileSync(process.execPath, [join(repoRoot, "scripts/gen-local-collection.mjs"), folder, "10"]);
  stack = await startStack({ seedDemo: false });
  await stack.page.goto(stack.appUrl);
});

afterEach(async () => {
  await stack?.close();
  if (folder) await rm(folder, { recursive: true, force: true });
});

describe("local music in browser preview", () => {
  it("imports picked files once, names them from their tags, shows covers and plays", async () => {
    const page = stack.page;
    await page.getByRole("button", { name: "本地与下载" }).click();
    await page.getByRole("heading", { name: "本地与下载" }).waitFor();
    const files = await audioFiles(folder);
    const picker = page.getByTestId("local-file-picker");
    await picker.setInputFiles(files);
    await page.getByText(`已导入 ${files.length} 首本地歌曲。当前是浏览器预览模式，桌面版会读取真实文件路径。`).waitFor();
    await picker.setInputFiles(files.slice(0, 2));
    await page.getByText("已导入 2 首本地歌曲。", { exact: false }).waitFor();
    await expect.poll(() => page.locator("tr.library-song-row").count()).toBe(files.length);

    const first = page.locator("tr.library-song-row", { hasText: "歌曲 00000" });
    await expect.poll(async () => first.locator("img").evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBe(96);
    // Durations from the files' headers read as the engine's own probe does.
    for (const title of ["歌曲 00000", "歌曲 00009"]) {
      const path = files.find((file) => file.includes(title)) ?? "";
      const probed = await page.evaluate(
        async ({ base64, type }) => {
          const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
          const media = document.createElement("audio");
          media.src = URL.createObjectURL(new Blob([bytes], { type }));
          await new Promise((done) => (media.onloadedmetadata = done));
          const whole = Math.floor(media.duration);
          return `${String(Math.floor(whole / 60)).padStart(2, "0")}:${String(whole % 60).padStart(2, "0")}`;
        },
        { base64: (await readFile(path)).toString("base64"), type: path.endsWith(".flac") ? "audio/flac" : "audio/mpeg" },
      );
      const row = page.locator("tr.library-song-row", { hasText: title });
      await expect.poll(() => row.locator("td").nth(2).textContent()).toBe(probed);
    }

    await first.dblclick();
    await expect.poll(() => page.locator("footer.player-bar").textContent()).toContain("歌曲 00000");

    await page.getByPlaceholder("搜索本地歌曲、歌手、专辑").fill("00001");
    await page.getByText("当前显示 1 首").waitFor();
  });

  it("names picked M4A and Ogg files from their tags, with their own durations", async () => {
    const page = stack.page;
    const picked: string[] = [];
    for (const [name, codec, title, artist, album] of [
      ["track01.m4a", "aac", "街角", "王乐队", "第一张"],
      ["track02.ogg", "libvorbis", "灯塔", "山海", "远行"],
    ]) {
      const path = join(folder, name);
      execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=duration=8", "-c:a", codec, "-metadata", `title=${title}`, "-metadata", `artist=${artist}`, "-metadata", `album=${album}`, path]);
      picked.push(path);
    }
    await page.getByRole("button", { name: "本地与下载" }).click();
    await page.getByRole("heading", { name: "本地与下载" }).waitFor();
    await page.getByTestId("local-file-picker").setInputFiles(picked);
    const row = (title: string) => page.locator("tr.library-song-row", { hasText: title });
    for (const [title, singer, album] of [
      ["街角", "王乐队", "第一张"],
      ["灯塔", "山海", "远行"],
    ]) {
      await expect.poll(() => row(title).count()).toBe(1);
      expect(await row(title).locator(".local-song-name small").textContent()).toBe(singer);
      expect(await row(title).locator("td").nth(1).textContent()).toBe(album);
      await expect.poll(() => row(title).locator("td").nth(2).textContent()).toBe("00:08");
    }
  });
});
