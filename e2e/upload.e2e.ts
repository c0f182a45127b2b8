// Upload in browser preview: three picked files of one new singer go to the
// reference service, the singer is created once and the songs play.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { sineWav } from "./support/host";
import { startStack, type Stack } from "./support/stack";

let stack: Stack;

beforeAll(async () => {
  stack = await startStack();
  await stack.page.goto(stack.appUrl);
  await stack.signIn();
});

afterAll(async () => {
  await stack?.close();
});

/** A GET of the service with the page's own token. */
async function serviceList<T>(path: string): Promise<T> {
  return stack.page.evaluate(
    async ({ base, path }) => {
      const token = localStorage.getItem("music.accessToken") ?? "";
      const response = await fetch(`${base}${path}`, { headers: { Authorization: `Bearer ${token}` } });
      return ((await response.json()) as { data: T }).data;
    },
    { base: stack.serviceUrl, path },
  );
}

describe("upload in browser preview", () => {
  it("uploads three files of one new singer, creating the singer once; the songs play from the library", async () => {
    const { page } = stack;
    await page.getByRole("button", { name: "上传与整理" }).click();
    const upload = page.locator(".upload-page");
    await upload.getByText("整理队列还是空的。先选择几首歌、一个文件夹，或者扫描资料包工作区。").waitFor();

    const files = ["第一首", "第二首", "第三首"].map((title, index) => ({
      name: `林间新声 - ${title}.wav`,
      mimeType: "audio/wav",
      buffer: sineWav(3 + index),
    }));
    await upload.getByTestId("upload-file-input").setInputFiles(files);
    await upload.getByText("已加入 3 个音频文件。").waitFor();
    expect(await upload.locator(".upload-row-group").count()).toBe(3);
    // The media element timed each file.
    await page.waitForFunction(() =>
      [...document.querySelectorAll(".upload-duration")].every((cell) => /^\d\d:\d\d$/.test(cell.textContent ?? "")),
    );
    if (process.env.SONWICK_SCREENSHOT) await page.screenshot({ path: process.env.SONWICK_SCREENSHOT, fullPage: true });

    await upload.getByRole("button", { name: "上传入库" }).click();
    await upload.getByText("正式上传完成：成功 3 首，失败 0 首。").waitFor();
    await upload.getByText("本次完成 3 首").waitFor();
    if (process.env.SONWICK_SCREENSHOT) {
      await page.screenshot({ path: process.env.SONWICK_SCREENSHOT.replace(".png", "-done.png"), fullPage: true });
    }

    const singers = await serviceList<{ id: number; name: string }[]>("/api/singers?keyword=%E6%9E%97%E9%97%B4%E6%96%B0%E5%A3%B0&pageNum=1&pageSize=100");
    expect(singers.map((singer) => singer.name)).toEqual(["林间新声"]);
    const songs = await serviceList<{ list: { title: string; singerId: number; duration: number }[] }>(
      `/api/songs?singerId=${singers[0].id}&pageNum=1&pageSize=100`,
    );
    expect(songs.list.map((song) => song.title).sort()).toEqual(["第一首", "第三首", "第二首"].sort());
    expect(songs.list.map((song) => song.duration).sort()).toEqual([3, 4, 5]);

    await page.getByRole("button", { name: "查看歌曲" }).click();
    const row = page.locator(".library-song-row", { hasText: "第二首" });
    await row.dblclick();
    await page.locator(".player-bar .player-title", { hasText: "第二首" }).waitFor();
    await page.waitForFunction(() => {
      const audio = document.querySelector<HTMLAudioElement>(".player-bar audio");
      return !!audio && audio.src.startsWith("blob:") && audio.currentTime > 0;
    });
  });
});
