/**
 * Accessibility of the browser preview against the reference service: axe-core
 * runs over every sidebar page and its tabs, the main dialogs, the row context
 * menu, the search panel, the queue panel, the immersive player in each visual
 * style and the sign-in page, in both themes, and no critical or serious
 * violation may remain.
 */
import { afterEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { seriousViolations } from "./support/axe";
import { startStack, type Stack } from "./support/stack";

let stack: Stack | undefined;

afterEach(async () => {
  await stack?.close();
  stack = undefined;
});

function sidebar(page: Page) {
  return page.locator(".sidebar");
}

async function openSidebarPage(page: Page, label: string): Promise<void> {
  await sidebar(page).getByRole("button", { name: label, exact: true }).click();
}

/** Checks the page as it is, then each further tab of its main area. */
async function checkWithTabs(page: Page, state: string, found: string[]): Promise<void> {
  found.push(...(await seriousViolations(page, state)));
  const tabs = page.locator("main").getByRole("tab");
  const count = await tabs.count();
  for (let index = 0; index < count; index += 1) {
    const tab = tabs.nth(index);
    if ((await tab.getAttribute("aria-selected")) === "true") continue;
    const name = (await tab.textContent())?.trim() ?? String(index);
    await tab.click();
    await expect.poll(() => tab.getAttribute("aria-selected")).toBe("true");
    found.push(...(await seriousViolations(page, `${state} › ${name}`)));
  }
}

async function checkDialog(page: Page, state: string, open: () => Promise<void>, found: string[]): Promise<void> {
  await open();
  const dialog = page.getByRole("dialog").last();
  await dialog.waitFor();
  found.push(...(await seriousViolations(page, state)));
  await page.keyboard.press("Escape");
  if (await dialog.isVisible()) await dialog.getByRole("button", { name: "取消" }).first().click();
  await dialog.waitFor({ state: "detached" });
}

const PAGES = ["云端音乐库", "我的音乐", "本地与下载", "上传与整理", "皮肤管理", "设置"];

async function collect(page: Page): Promise<string[]> {
  const found: string[] = [];
  await page.getByRole("heading", { name: "登录Sonwick" }).waitFor();
  found.push(...(await seriousViolations(page, "登录")));
  await stack!.signIn();
  await page.locator(".library-song-row").first().waitFor();

  for (const label of PAGES) {
    await openSidebarPage(page, label);
    await page.locator("main h1, main h2").first().waitFor();
    await checkWithTabs(page, label, found);
  }
  await page.getByTitle("用户中心").click();
  await page.getByRole("menu").waitFor();
  found.push(...(await seriousViolations(page, "用户菜单")));
  await page.getByRole("menuitem", { name: "用户中心" }).click();
  await page.locator("main h1, main h2").first().waitFor();
  await checkWithTabs(page, "个人中心", found);
  await page.getByTitle("用户中心").click();
  await page.getByRole("menuitem", { name: "空间" }).click();
  await page.getByRole("button", { name: "新建空间" }).waitFor();
  found.push(...(await seriousViolations(page, "空间")));
  await checkDialog(page, "新建空间", () => page.getByRole("button", { name: "新建空间" }).click(), found);
  await checkDialog(page, "加入空间", () => page.getByRole("button", { name: "加入空间" }).click(), found);
  await page.locator(".space-card").first().click();
  for (const part of ["概览", "成员", "动态"]) {
    const button = page.locator("main .library-tab").getByText(part, { exact: true });
    await button.click();
    await expect.poll(() => button.getAttribute("aria-pressed")).toBe("true");
    found.push(...(await seriousViolations(page, `空间详情 › ${part}`)));
  }

  await openSidebarPage(page, "云端音乐库");
  await page.locator(".library-page").getByRole("tab", { name: "歌手" }).click();
  await page.locator(".library-page .library-card", { hasText: "陈一舟" }).click();
  await page.locator(".detail-page").getByRole("heading", { name: "陈一舟" }).waitFor();
  await checkWithTabs(page, "歌手详情", found);
  await page.locator(".detail-page").getByRole("tab", { name: "专辑" }).click();
  await page.locator(".detail-page .library-card", { hasText: "晨光序曲" }).click();
  await page.locator(".detail-page").getByRole("heading", { name: "晨光序曲" }).waitFor();
  await page.locator(".detail-page .library-song-row").first().waitFor();
  found.push(...(await seriousViolations(page, "专辑详情")));

  await openSidebarPage(page, "我的音乐");
  await checkDialog(page, "新建歌单", () => page.getByRole("button", { name: "新建歌单" }).click(), found);

  await page.locator(".my-music-page").getByRole("tab", { name: "歌单" }).click();
  await page.getByRole("button", { name: "新建歌单" }).click();
  await page.getByRole("dialog").getByPlaceholder("例如：夜间通勤").fill("无障碍歌单");
  await page.getByRole("dialog").getByRole("button", { name: "创建歌单" }).click();
  await page.getByRole("dialog").waitFor({ state: "detached" });
  await page.locator(".library-card", { hasText: "无障碍歌单" }).click();
  await page.getByRole("heading", { name: "无障碍歌单" }).waitFor();
  found.push(...(await seriousViolations(page, "歌单详情")));

  await openSidebarPage(page, "云端音乐库");
  const row = page.locator(".library-song-row").first();
  await row.click({ button: "right" });
  await page.getByRole("menu").waitFor();
  found.push(...(await seriousViolations(page, "歌曲右键菜单")));
  await page.getByRole("menuitem", { name: "加入歌单" }).click();
  await page.getByRole("menu", { name: "加入歌单" }).waitFor();
  found.push(...(await seriousViolations(page, "加入歌单子菜单")));
  await page.keyboard.press("Escape");
  await page.getByRole("menu").waitFor({ state: "detached" });
  // The dialog comes from the selection's bar of actions.
  await row.click();
  await page.locator(".library-batch-bar").getByRole("button", { name: "加入歌单" }).click();
  await page.getByRole("dialog").waitFor();
  found.push(...(await seriousViolations(page, "加入歌单")));
  await page.getByRole("dialog").getByRole("button", { name: "取消" }).click();
  await page.locator(".library-batch-bar").getByRole("button", { name: "取消选择" }).click();
  for (const entry of ["编辑", "重命名", "删除歌曲", "举报"]) {
    await checkDialog(
      page,
      entry,
      async () => {
        await row.click({ button: "right" });
        await page.getByRole("menuitem", { name: entry, exact: true }).click();
      },
      found,
    );
  }

  const search = page.locator(".top-search input");
  await search.fill("风");
  await page.locator(".quick-panel .quick-item").first().waitFor();
  found.push(...(await seriousViolations(page, "搜索面板")));
  await search.press("Enter");
  await page.locator("main h1, main h2").first().waitFor();
  await checkWithTabs(page, "搜索结果", found);

  await openSidebarPage(page, "云端音乐库");
  await row.dblclick();
  const bar = page.locator(".player-bar");
  await bar.getByRole("button", { name: "播放/暂停" }).isEnabled();
  await bar.getByRole("button", { name: "播放队列", exact: true }).click();
  await page.getByRole("complementary", { name: "播放队列" }).waitFor();
  found.push(...(await seriousViolations(page, "播放队列")));
  await bar.getByRole("button", { name: "播放队列", exact: true }).click();

  await page.getByRole("button", { name: "打开沉浸播放页" }).click();
  await page.getByRole("dialog", { name: "沉浸播放页" }).waitFor();
  await page.getByRole("button", { name: "视觉效果" }).click();
  const styles = page.getByRole("menuitemradio");
  const names = (await styles.allTextContents()).map((name) => name.trim());
  await page.keyboard.press("Escape");
  for (const name of names) {
    await page.getByRole("button", { name: "视觉效果" }).click();
    await page.getByRole("menuitemradio", { name }).click();
    await page.getByRole("menu", { name: "视觉效果" }).waitFor({ state: "detached" });
    found.push(...(await seriousViolations(page, `沉浸播放页 › ${name}`)));
  }
  return found;
}

describe("accessibility in browser preview", () => {
  it.each(["dark", "light"])(
    "has no critical or serious axe violation in the %s theme",
    async (theme) => {
      stack = await startStack();
      const { page } = stack;
      page.setDefaultTimeout(15_000);
      await page.addInitScript((value: string) => localStorage.setItem("music.theme", value), theme);
      await page.goto(stack.appUrl);
      const found = await collect(page);
      expect(found, found.join("\n")).toEqual([]);
    },
    240_000,
  );
});
