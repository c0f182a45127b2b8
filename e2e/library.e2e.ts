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

describe("messages of the library page", () => {
  it("a success line floats over the page and leaves the rows where they were", async () => {
    const { page } = stack;
    const row = page.locator(".library-song-row", { hasText: "远方" });
    const below = page.locator(".library-song-row").last();
    const before = [await row.boundingBox(), await below.boundingBox()];
    await row.getByRole("button", { name: "下载" }).click();
    await page.locator(".library-page [role=status]", { hasText: "「远方」" }).waitFor();
    const after = [await row.boundingBox(), await below.boundingBox()];
    expect(after.map((box) => box?.y)).toEqual(before.map((box) => box?.y));
  });
});

describe("playback in browser preview", () => {
  it("lyrics of a song with an LRC file follow the position", async () => {
    const { page } = stack;
    await page.locator(".library-song-row", { hasText: "清晨的风" }).dblclick();
    const bar = page.locator(".player-bar");
    await bar.locator(".player-title", { hasText: "清晨的风" }).waitFor();
    await bar.getByRole("button", { name: "桌面歌词" }).click();
    const line = page.locator(".lyrics-preview-line");
    await line.filter({ hasText: "清晨的风吹过窗台" }).waitFor();
    await line.filter({ hasText: "阳光落在你的发梢" }).waitFor();
    await bar.getByRole("button", { name: "桌面歌词" }).click();
  });

  it("next, previous and the sequential mode behave", async () => {
    const { page } = stack;
    const bar = page.locator(".player-bar");
    const titles = await page.locator(".library-song-row td:first-child span").allTextContents();
    await page.locator(".library-song-row").nth(0).dblclick();
    await bar.locator(".player-title", { hasText: titles[0] }).waitFor();
    await bar.getByRole("button", { name: "下一曲" }).click();
    await bar.locator(".player-title", { hasText: titles[1] }).waitFor();
    await bar.getByRole("button", { name: "上一曲" }).click();
    await bar.locator(".player-title", { hasText: titles[0] }).waitFor();
    await bar.getByRole("button", { name: "列表循环" }).click();
    await bar.getByRole("menuitemradio", { name: "顺序播放" }).click();
    await bar.getByRole("button", { name: "上一曲" }).click();
    await page.waitForFunction(() => document.querySelector<HTMLAudioElement>(".player-bar audio")?.paused === true);
    await bar.locator(".player-title", { hasText: titles[0] }).waitFor();
    await bar.getByRole("button", { name: "顺序播放" }).click();
    await bar.getByRole("menuitemradio", { name: "列表循环" }).click();
  });

  it("at the natural end of a song the next one plays from the second element, loaded before the end", async () => {
    const { page } = stack;
    const bar = page.locator(".player-bar");
    const titles = await page.locator(".library-song-row td:first-child span").allTextContents();
    await page.locator(".library-song-row").nth(0).dblclick();
    await bar.locator(".player-title", { hasText: titles[0] }).waitFor();
    await page.waitForFunction(() => (document.querySelector<HTMLAudioElement>(".player-bar audio")?.currentTime ?? 0) > 0);
    // Near the end: the next song is loaded, paused, into the other element.
    await page.evaluate(() => {
      const audio = document.querySelector<HTMLAudioElement>(".player-bar audio")!;
      audio.dataset.first = "yes";
      audio.currentTime = audio.duration - 10;
    });
    await page.waitForFunction(() => {
      const other = document.querySelectorAll<HTMLAudioElement>(".player-bar audio")[1];
      return !!other && other.src.startsWith("blob:") && other.paused && other.readyState >= 3;
    });
    await page.evaluate(() => {
      const audio = document.querySelector<HTMLAudioElement>(".player-bar audio")!;
      audio.currentTime = audio.duration - 1;
    });
    await bar.locator(".player-title", { hasText: titles[1] }).waitFor();
    await page.waitForFunction(() => {
      const [playing, ended] = document.querySelectorAll<HTMLAudioElement>(".player-bar audio");
      return playing.dataset.first !== "yes" && !playing.paused && playing.currentTime > 0 && !ended.hasAttribute("src");
    });
  });

  it("the queue and position survive a reload, paused at the stored time", async () => {
    const { page } = stack;
    await page.locator(".library-song-row", { hasText: "小雨点" }).dblclick();
    const bar = page.locator(".player-bar");
    await bar.locator(".player-title", { hasText: "小雨点" }).waitFor();
    await page.waitForFunction(() => (document.querySelector<HTMLAudioElement>(".player-bar audio")?.currentTime ?? 0) > 3);
    await bar.getByRole("button", { name: "播放/暂停" }).click();
    const stored = await page.evaluate(() => document.querySelector<HTMLAudioElement>(".player-bar audio")!.currentTime);
    await page.waitForTimeout(1600);
    await bar.getByRole("button", { name: "音量" }).click();
    await page.reload();
    await bar.locator(".player-title", { hasText: "小雨点" }).waitFor();
    await page.waitForFunction(
      (expected) => {
        const audio = document.querySelector<HTMLAudioElement>(".player-bar audio");
        return !!audio && audio.src.startsWith("blob:") && Math.abs(audio.currentTime - expected) < 1.6;
      },
      stored,
    );
    expect(await page.evaluate(() => document.querySelector<HTMLAudioElement>(".player-bar audio")!.paused)).toBe(true);
  });

  it("a reload on an album page opens the album again", async () => {
    const { page } = stack;
    const library = page.locator(".library-page");
    await library.getByRole("tab", { name: "专辑" }).click();
    await library.getByText("晨光序曲").click();
    const heading = page.locator(".detail-page").getByRole("heading", { name: "晨光序曲" });
    await heading.waitFor();
    await page.reload();
    await heading.waitFor();
    await page.locator(".detail-page").getByText("清晨的风").waitFor();
    await page.locator(".sidebar").getByRole("button", { name: "云端音乐库", exact: true }).click();
    await page.locator(".library-page").getByRole("tab", { name: "歌曲" }).click();
  });

  it("switching space drops the cloud songs and stops audio; a viewer sees no editor entries", async () => {
    const { page } = stack;
    await page.locator(".library-song-row").first().dblclick();
    const bar = page.locator(".player-bar");
    await page.waitForFunction(() => document.querySelector<HTMLAudioElement>(".player-bar audio")?.paused === false);
    await page.getByRole("combobox", { name: "切换空间" }).click();
    await page.getByRole("option", { name: /好友的分享空间/ }).click();
    await bar.locator(".player-title", { hasText: "未选择歌曲" }).waitFor();
    expect(await page.evaluate(() => document.querySelector<HTMLAudioElement>(".player-bar audio")!.hasAttribute("src"))).toBe(false);
    await page.getByText("当前空间为只读权限，可以浏览、播放、收藏、下载和维护歌单，但不能修改音乐库内容。").waitFor();
    const row = page.locator(".library-song-row").first();
    await row.waitFor();
    await row.click({ button: "right" });
    const entries = await page.getByRole("menu").getByRole("menuitem").allTextContents();
    expect(entries).toEqual(["播放", "下一曲播放", "下载", "加入歌单", "举报"]);
  });
});
