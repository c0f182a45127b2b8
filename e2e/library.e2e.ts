import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { DEMO_PASSWORD, DEMO_PHONE, startStack, type Stack } from "./support/stack";

let stack: Stack;

beforeAll(async () => {
  stack = await startStack();
  const { page } = stack;
  await page.goto(stack.appUrl);
  // Signs in like the stack's helper, but waits for the library page itself.
  await page.getByPlaceholder("请输入手机号").fill(DEMO_PHONE);
  await page.getByPlaceholder("请输入密码").fill(DEMO_PASSWORD);
  await page.getByRole("button", { name: "登录", exact: true }).click();
  await page.locator(".library-page").waitFor();
});

afterAll(async () => {
  await stack?.close();
});

describe("cloud library in browser preview", () => {
  it("lists the songs, singers and albums of the current space", async () => {
    const { page } = stack;
    const library = page.locator(".library-page");
    await library.getByText("清晨的风").waitFor();
    await library.getByRole("tab", { name: "歌手" }).click();
    await library.getByText("陈一舟").waitFor();
    await library.getByRole("tab", { name: "专辑" }).click();
    await library.getByText("晨光序曲").waitFor();
    await library.getByRole("tab", { name: "歌曲" }).click();
  });

  it("the keyword changes the request", async () => {
    const { page } = stack;
    const request = page.waitForRequest((r) => r.url().includes("/api/songs?") && r.url().includes("keyword=%E9%9B%A8"));
    await page.getByPlaceholder("筛选当前列表").fill("雨");
    await request;
    await page.locator(".library-page").getByText("小雨点").waitFor();
    await page.locator(".library-song-row", { hasText: "清晨的风" }).waitFor({ state: "detached" });
    await page.getByPlaceholder("筛选当前列表").fill("");
  });

  it("a double click plays the song and the player bar follows", async () => {
    const { page } = stack;
    await page.locator(".library-song-row", { hasText: "远方" }).dblclick();
    const bar = page.locator(".player-bar");
    await bar.locator(".player-title", { hasText: "远方" }).waitFor();
    await bar.getByText("陈一舟").waitFor();
    await page.waitForFunction(() => {
      const audio = document.querySelector<HTMLAudioElement>(".player-bar audio");
      return !!audio && audio.src.startsWith("blob:") && audio.currentTime > 0;
    });
    await expect(bar.locator(".player-time").last().textContent()).resolves.not.toBe("--:--");
  });

  it("favourites the playing song from the player bar", async () => {
    const { page } = stack;
    await page.locator(".library-song-row", { hasText: "远方" }).dblclick();
    const bar = page.locator(".player-bar");
    await bar.locator(".player-title", { hasText: "远方" }).waitFor();
    await bar.getByRole("button", { name: "收藏", exact: true }).click();
    await bar.getByRole("button", { name: "取消收藏" }).waitFor();
    const row = page.locator(".library-song-row", { hasText: "远方" });
    await row.getByRole("button", { name: "取消收藏" }).waitFor();
  });
});
