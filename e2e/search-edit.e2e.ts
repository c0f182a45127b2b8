import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { DEMO_PASSWORD, DEMO_PHONE, startStack, type Stack } from "./support/stack";

let stack: Stack;

beforeAll(async () => {
  stack = await startStack();
  const { page } = stack;
  await page.goto(stack.appUrl);
  await page.getByPlaceholder("请输入手机号").fill(DEMO_PHONE);
  await page.getByPlaceholder("请输入密码").fill(DEMO_PASSWORD);
  await page.getByRole("button", { name: "登录", exact: true }).click();
  await page.locator(".library-page").waitFor();
});

afterAll(async () => {
  await stack?.close();
});

describe("search in browser preview", () => {
  it("a word only a song's lyrics hold is found, shown marked and plays on a double click", async () => {
    const { page } = stack;
    const box = page.getByRole("combobox", { name: "搜索" });
    await box.fill("彩虹");
    const panel = page.locator(".quick-panel");
    await panel.locator(".quick-section", { hasText: "歌词" }).getByText("小雨点").waitFor();
    if (process.env.SONWICK_SHOTS) await page.screenshot({ path: `${process.env.SONWICK_SHOTS}/quick-panel.png` });
    await panel.getByRole("button", { name: "查看全部搜索结果" }).click();
    const results = page.locator(".search-page");
    await results.getByRole("heading", { name: "搜索结果" }).waitFor();
    await results.locator(".library-list > *").first().waitFor();
    if (process.env.SONWICK_SHOTS) await page.screenshot({ path: `${process.env.SONWICK_SHOTS}/search-songs.png` });
    // A found song's row has the same menu as every song table.
    await results.locator(".library-song-row", { hasText: "雨后彩虹" }).click({ button: "right" });
    const menu = page.getByRole("menu");
    await menu.getByRole("menuitem", { name: "下一曲播放" }).waitFor();
    if (process.env.SONWICK_SHOTS) await page.screenshot({ path: `${process.env.SONWICK_SHOTS}/search-song-menu.png` });
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "hidden" });
    await results.getByRole("tab", { name: "歌词" }).click();
    const match = results.locator(".lyric-match", { hasText: "小雨点" });
    await match.locator("mark", { hasText: "彩虹" }).waitFor();
    expect(await match.locator(".is-matched").textContent()).toContain("雨停了彩虹就出现");
    if (process.env.SONWICK_SHOTS) await page.screenshot({ path: `${process.env.SONWICK_SHOTS}/search-lyrics.png` });
    await match.dblclick();
    const bar = page.locator(".player-bar");
    await bar.locator(".player-title", { hasText: "小雨点" }).waitFor();
    await page.waitForFunction(() => (document.querySelector<HTMLAudioElement>(".player-bar audio")?.currentTime ?? 0) > 0.5);
    await bar.getByRole("button", { name: "播放/暂停" }).click();
  });
});

describe("editing the library in browser preview", () => {
  it("a renamed song shows its new name in the library", async () => {
    const { page } = stack;
    await page.getByRole("button", { name: "云端音乐库" }).first().click();
    const library = page.locator(".library-page");
    await library.locator(".library-song-row", { hasText: "远方" }).click({ button: "right" });
    await page.getByRole("menuitem", { name: "重命名" }).click();
    const dialog = page.getByRole("dialog", { name: "重命名歌曲" });
    await expect(dialog.getByRole("button", { name: "保存名称" }).isDisabled()).resolves.toBe(true);
    await dialog.getByLabel("歌曲名称").fill("远方的回声");
    await dialog.getByRole("button", { name: "保存名称" }).click();
    await library.getByText("已重命名为「远方的回声」").waitFor();
    await library.locator(".library-song-row", { hasText: "远方的回声" }).waitFor();
  });

  it("a new singer with a cropped avatar shows the avatar", async () => {
    const { page } = stack;
    const library = page.locator(".library-page");
    await library.getByRole("tab", { name: "歌手" }).click();
    await library.getByRole("button", { name: "新建歌手" }).click();
    const dialog = page.getByRole("dialog", { name: "新建歌手" });
    await dialog.getByLabel("歌手名称").fill("林晓岚");
    const png = await page.evaluate(() => {
      const canvas = document.createElement("canvas");
      canvas.width = 640;
      canvas.height = 480;
      const context = canvas.getContext("2d")!;
      context.fillStyle = "#d33";
      context.fillRect(0, 0, 320, 480);
      context.fillStyle = "#36c";
      context.fillRect(320, 0, 320, 480);
      return canvas.toDataURL("image/png").split(",")[1];
    });
    await dialog.locator('input[type="file"]').setInputFiles({ name: "林晓岚.png", mimeType: "image/png", buffer: Buffer.from(png, "base64") });
    const rect = dialog.getByTestId("avatar-crop-rect");
    await rect.waitFor();
    await dialog.locator(".avatar-crop-frame img").waitFor();
    // Drag the south-east handle up and left, then the rectangle right.
    const handle = rect.locator('[data-handle="se"]');
    const start = (await handle.boundingBox())!;
    await page.mouse.move(start.x + start.width / 2, start.y + start.height / 2);
    await page.mouse.down();
    await page.mouse.move(start.x - 60, start.y - 40, { steps: 5 });
    await page.mouse.up();
    const box = (await rect.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 + 30, box.y + box.height / 2, { steps: 5 });
    await page.mouse.up();
    if (process.env.SONWICK_SHOTS) await page.screenshot({ path: `${process.env.SONWICK_SHOTS}/singer-editor.png` });
    const width = Number(await dialog.getByLabel("裁剪宽度").inputValue());
    expect(width).toBeLessThan(80);
    await dialog.getByRole("button", { name: "创建歌手" }).click();
    await library.getByText("歌手已创建").waitFor();
    const card = library.locator(".library-card", { hasText: "林晓岚" });
    await card.locator("img").waitFor();
    await page.waitForFunction(() => {
      const cards = [...document.querySelectorAll(".library-card")].filter((el) => el.textContent?.includes("林晓岚"));
      const image = cards[0]?.querySelector("img");
      return !!image && image.complete && image.naturalWidth > 0;
    });
    const size = await card.locator("img").evaluate((img: HTMLImageElement) => [img.naturalWidth, img.naturalHeight]);
    expect(Math.max(...size)).toBe(512);
  });

  it("a viewer sees “举报” but no editing entries", async () => {
    const { page } = stack;
    await page.getByRole("combobox", { name: "切换空间" }).click();
    await page.getByRole("option", { name: /好友的分享空间/ }).click();
    await page.getByText("当前空间为只读权限，可以浏览、播放、收藏、下载和维护歌单，但不能修改音乐库内容。").waitFor();
    const library = page.locator(".library-page");
    await library.getByRole("tab", { name: "歌曲" }).click();
    await library.locator(".library-song-row").first().click({ button: "right" });
    expect(await page.getByRole("menu").getByRole("menuitem").allTextContents()).toEqual([
      "播放",
      "下一曲播放",
      "下载",
      "加入歌单",
      "举报",
    ]);
    await page.keyboard.press("Escape");
    await library.getByRole("tab", { name: "歌手" }).click();
    expect(await library.getByRole("button", { name: "新建歌手" }).count()).toBe(0);
    await library.locator(".library-card").first().click({ button: "right" });
    expect(await page.getByRole("menu").getByRole("menuitem").allTextContents()).toEqual(["进入详情", "查看歌曲", "举报"]);
  });
});
