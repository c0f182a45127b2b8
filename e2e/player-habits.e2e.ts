import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Locator } from "playwright-core";
import { startStack, type Stack } from "./support/stack";

let stack: Stack;

beforeAll(async () => {
  stack = await startStack();
  await stack.page.goto(stack.appUrl);
  await stack.signIn();
  await stack.page.locator(".library-page").getByText("清晨的风").waitFor();
});

afterAll(async () => {
  await stack?.close();
});

function libraryRows(): Locator {
  return stack.page.locator(".library-page .library-song-row");
}

async function rowTitles(rows: Locator): Promise<string[]> {
  return rows.locator(".library-song-title span").allTextContents();
}

function seconds(text: string): number {
  const [minutes, rest] = text.split(":").map(Number);
  return minutes * 60 + rest;
}

describe("the habits of a desktop player in browser preview", () => {
  it("sorts the library by duration: ascending, descending, then the service's order", async () => {
    const { page } = stack;
    const served = await rowTitles(libraryRows());
    const head = page.locator(".library-page").getByRole("button", { name: "时长", exact: true });
    const durations = async () => (await libraryRows().locator(".library-duration").allTextContents()).map(seconds);

    await head.click();
    await expect.poll(async () => (await head.locator("..").getAttribute("aria-sort")) ?? "").toBe("ascending");
    const ascending = await durations();
    expect(ascending).toEqual([...ascending].sort((a, b) => a - b));
    expect(new Set(ascending).size).toBeGreaterThan(1);

    await head.click();
    const descending = await durations();
    expect(descending).toEqual([...descending].sort((a, b) => b - a));

    await head.click();
    expect(await rowTitles(libraryRows())).toEqual(served);
  });

  it("selects three songs with Shift+click and adds them to a playlist in one action", async () => {
    const { page } = stack;
    const rows = libraryRows();
    const chosen = (await rowTitles(rows)).slice(0, 3);
    await rows.nth(0).locator(".library-song-title").click();
    await rows.nth(2).locator(".library-song-title").click({ modifiers: ["Shift"] });
    const bar = page.getByRole("toolbar", { name: "所选歌曲的操作" });
    await bar.getByText("已选择 3 首").waitFor();
    expect(await page.locator(".library-page .library-song-row[aria-selected='true']").count()).toBe(3);

    await bar.getByRole("button", { name: "加入歌单" }).click();
    const dialog = page.getByRole("dialog", { name: "加入歌单" });
    await dialog.getByText("将选中的 3 首歌曲加入当前空间的歌单。").waitFor();
    await expect.poll(() => dialog.getByRole("combobox", { name: "选择歌单" }).textContent()).toContain("通勤精选");
    await dialog.getByRole("button", { name: "加入歌单" }).click();
    await page.getByText("已将 3 首歌曲加入歌单").waitFor();

    await page.locator(".sidebar").getByRole("button", { name: "我的音乐", exact: true }).click();
    await page.locator(".my-music-page").getByRole("tab", { name: "歌单" }).click();
    await page.locator(".my-music-page .library-card", { hasText: "通勤精选" }).click();
    const detail = page.locator(".playlist-detail-page");
    await detail.getByRole("heading", { name: "通勤精选" }).waitFor();
    const inPlaylist = await rowTitles(detail.locator(".library-song-row"));
    for (const title of chosen) expect(inPlaylist).toContain(title);
  });

  it("reorders the queue by keyboard and keeps the current song playing", async () => {
    const { page } = stack;
    await page.locator(".sidebar").getByRole("button", { name: "云端音乐库", exact: true }).click();
    const rows = libraryRows();
    await rows.first().waitFor();
    const titles = await rowTitles(rows);
    await rows.first().dblclick();
    const player = page.locator(".player-bar");
    await player.locator(".player-title", { hasText: titles[0] }).waitFor();

    // Q opens the queue panel while the focus is outside any text field.
    await page.locator(".library-page h1").click();
    await page.keyboard.press("q");
    const panel = page.getByRole("complementary", { name: "播放队列" });
    await panel.waitFor();
    const queueTitles = () => panel.locator(".queue-title").allTextContents();
    expect(await queueTitles()).toEqual(titles);

    await panel.locator(".queue-row").first().focus();
    await page.keyboard.press("Alt+ArrowDown");
    await expect.poll(queueTitles).toEqual([titles[1], titles[0], ...titles.slice(2)]);
    await page.keyboard.press("Alt+ArrowDown");
    await expect.poll(queueTitles).toEqual([titles[1], titles[2], titles[0], ...titles.slice(3)]);
    expect(await panel.locator(".queue-row.is-active .queue-title").textContent()).toBe(titles[0]);
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("Alt+ArrowUp");
    await expect.poll(queueTitles).toEqual([titles[2], titles[1], titles[0], ...titles.slice(3)]);
    await player.locator(".player-title", { hasText: titles[0] }).waitFor();

    await page.keyboard.press("Escape");
    await panel.waitFor({ state: "detached" });
    await player.getByRole("button", { name: "播放/暂停" }).click();
  });

  it("Ctrl+F puts the focus into the top bar's search box, where Q types a letter", async () => {
    const { page } = stack;
    await page.locator(".library-page h1").click();
    await page.keyboard.press("Control+f");
    const search = page.getByRole("searchbox", { name: "搜索" });
    await expect.poll(() => search.evaluate((element) => element === document.activeElement)).toBe(true);
    await page.keyboard.type("q");
    expect(await search.inputValue()).toBe("q");
    expect(await page.getByRole("complementary", { name: "播放队列" }).count()).toBe(0);
  });
});
