/**
 * Journeys done with the keyboard alone in the browser preview against the
 * reference service: signing in and playing a song with Enter, opening a
 * search result, and reordering a playlist. Every stop of Tab must show
 * where the focus is. The page zooms with Ctrl and +, - and 0.
 */
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { DEMO_PASSWORD, DEMO_PHONE, startStack, type Stack } from "./support/stack";

let stack: Stack;
let page: Page;

beforeEach(async () => {
  stack = await startStack();
  page = stack.page;
  page.setDefaultTimeout(15_000);
  await page.goto(stack.appUrl);
  await page.getByRole("heading", { name: "登录Sonwick" }).waitFor();
});

afterEach(async () => {
  await stack?.close();
});

interface Focused {
  tag: string;
  name: string;
  text: string;
  className: string;
  /** The keyboard focus is marked: an outline, or the field's own frame for text fields. */
  visible: boolean;
}

function focused(): Promise<Focused | null> {
  return page.evaluate(() => {
    const element = document.activeElement as HTMLElement | null;
    if (!element || element === document.body) return null;
    const style = getComputedStyle(element);
    const field = element.matches("input, textarea");
    const outlined = style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0;
    return {
      tag: element.tagName.toLowerCase(),
      name: element.getAttribute("aria-label") ?? element.getAttribute("placeholder") ?? "",
      text: (element.textContent ?? "").trim(),
      className: element.className,
      visible: element.matches(":focus-visible") && (outlined || field),
    };
  });
}

/** Presses Tab until the focused element is the one wanted; every stop on the way must show its focus. */
async function tabTo(wanted: (element: Focused) => boolean, what: string, limit = 120): Promise<void> {
  for (let press = 0; press < limit; press += 1) {
    await page.keyboard.press("Tab");
    const element = await focused();
    if (!element) continue;
    expect(element.visible, `focus not shown on ${JSON.stringify(element)}`).toBe(true);
    if (wanted(element)) return;
  }
  throw new Error(`Tab never reached ${what}`);
}

function playerTitle() {
  return page.locator(".player-bar .player-title").textContent();
}

async function signInByKeyboard(): Promise<void> {
  await tabTo((element) => element.name === "请输入手机号", "the phone field");
  await page.keyboard.type(DEMO_PHONE);
  await tabTo((element) => element.name === "请输入密码", "the password field");
  await page.keyboard.type(DEMO_PASSWORD);
  await page.keyboard.press("Enter");
  await page.getByTitle("用户中心").waitFor();
}

async function serviceCall<T>(method: string, path: string, body?: unknown, token?: string): Promise<T> {
  const response = await fetch(`${stack.serviceUrl}${path}`, {
    method,
    headers: {
      ...(body === undefined ? {} : { "Content-Type": "application/json" }),
      ...(token ? { Authorization: `Bearer ${token}` } : {}),
    },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const envelope = (await response.json()) as { code: number; message: string; data: T };
  if (envelope.code !== 200) throw new Error(`${path}: ${envelope.message}`);
  return envelope.data;
}

describe("keyboard journeys in browser preview", () => {
  it("signs in, reaches a song row of the library and plays it with Enter", async () => {
    await signInByKeyboard();
    await page.locator(".library-song-row").first().waitFor();
    await tabTo((element) => element.tag === "tr" && element.className.includes("library-song-row"), "a song row");
    const title = await page.evaluate(() => document.activeElement?.querySelector(".library-song-title span")?.textContent ?? "");
    await page.keyboard.press("ArrowDown");
    const next = await page.evaluate(() => document.activeElement?.querySelector(".library-song-title span")?.textContent ?? "");
    expect(next).not.toBe(title);
    await page.keyboard.press("Enter");
    await expect.poll(playerTitle).toBe(next);
  });

  it("opens the search box from the keyboard, walks the results with the arrows and opens one", async () => {
    await signInByKeyboard();
    await tabTo((element) => element.name === "搜索" && element.tag === "input", "the search box");
    await page.keyboard.type("清晨");
    await page.locator(".quick-panel .quick-item").first().waitFor();
    expect(await page.getByRole("combobox", { name: "搜索" }).getAttribute("aria-expanded")).toBe("true");
    await page.keyboard.press("ArrowDown");
    const chosen = (await page.locator(".quick-item.is-active strong").textContent())?.trim() ?? "";
    expect(chosen).toContain("清晨");
    await page.keyboard.press("Enter");
    await expect.poll(playerTitle).toBe(chosen);
  });

  it("opens a playlist from the sidebar and moves a song down with Alt+↓, and the order stays", async () => {
    const auth = await serviceCall<{ accessToken: string }>("POST", "/api/auth/login", {
      phone: DEMO_PHONE,
      password: DEMO_PASSWORD,
      loginType: "password",
    });
    const songs = await serviceCall<{ list: { id: number; title: string }[] }>("GET", "/api/songs?pageNum=1&pageSize=3", undefined, auth.accessToken);
    await serviceCall("POST", "/api/playlists", { name: "键盘歌单" }, auth.accessToken);
    const playlists = await serviceCall<{ id: number; name: string }[] | { list: { id: number; name: string }[] }>(
      "GET",
      "/api/playlists?pageNum=1&pageSize=50",
      undefined,
      auth.accessToken,
    );
    const playlist = (Array.isArray(playlists) ? playlists : playlists.list).find((entry) => entry.name === "键盘歌单")!;
    const ids = songs.list.map((song) => song.id);
    await serviceCall("POST", `/api/playlists/${playlist.id}/songs`, { songIds: ids }, auth.accessToken);

    await signInByKeyboard();
    await tabTo((element) => element.text === "我的音乐", "the sidebar's 我的音乐");
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: "我的音乐" }).waitFor();
    // The row of tabs is one Tab stop; the arrows choose among them.
    await tabTo((element) => element.className.includes("library-tab"), "the row of tabs");
    await page.keyboard.press("ArrowRight");
    expect((await focused())?.text).toBe("歌单");
    await tabTo((element) => element.text.includes("键盘歌单"), "the playlist card");
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: "键盘歌单" }).waitFor();
    await tabTo((element) => element.tag === "tr", "the first song row");
    const rows = page.locator(".playlist-detail-page .library-song-row .library-song-title span");
    const before = await rows.allTextContents();
    await page.keyboard.press("Alt+ArrowDown");
    await page.getByText("歌单顺序已更新。").waitFor();
    const after = [before[1], before[0], ...before.slice(2)];
    expect(await rows.allTextContents()).toEqual(after);
    expect(await page.evaluate(() => document.activeElement?.querySelector(".library-song-title span")?.textContent)).toBe(before[0]);
    const stored = await serviceCall<{ songs: { title: string }[] }>("GET", `/api/playlists/${playlist.id}`, undefined, auth.accessToken);
    expect(stored.songs.map((song) => song.title)).toEqual(after);
  });
});

describe("page zoom in browser preview", () => {
  /** The zoom of the page and whether the bar, its last buttons and the top bar's user chip still fit in the window. */
  function layout() {
    return page.evaluate(() => {
      const inside = (selector: string) => {
        const box = document.querySelector(selector)!.getBoundingClientRect();
        return box.left >= 0 && box.top >= 0 && box.right <= window.innerWidth + 1 && box.bottom <= window.innerHeight + 1;
      };
      return {
        zoom: Number(document.documentElement.style.zoom || 1),
        fits: [".player-bar", ".player-extras", ".user-chip", ".sidebar"].every(inside),
        stored: localStorage.getItem("music.zoom"),
      };
    });
  }

  it("Ctrl+= steps up to 200 % and no further, keeps the bar in the window, holds after a reload, and Ctrl+0 resets", async () => {
    // 200 % of a full-HD screen: the window shows 960 × 540 page pixels.
    await page.setViewportSize({ width: 1920, height: 1080 });
    await stack.signIn();
    for (let press = 0; press < 9; press += 1) await page.keyboard.press("Control+Equal");
    expect(await layout()).toEqual({ zoom: 2, fits: true, stored: "2" });
    await page.reload();
    await page.getByTitle("用户中心").waitFor();
    expect((await layout()).zoom).toBe(2);
    for (let press = 0; press < 9; press += 1) await page.keyboard.press("Control+Minus");
    expect(await layout()).toEqual({ zoom: 0.8, fits: true, stored: "0.8" });
    await page.keyboard.press("Control+Digit0");
    expect(await layout()).toEqual({ zoom: 1, fits: true, stored: null });
  });
});
