import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Locator } from "playwright-core";
import { DEMO_PASSWORD, DEMO_PHONE, FIXED_CODE, FRIEND_PHONE, startStack, type Stack } from "./support/stack";

let stack: Stack;

beforeAll(async () => {
  stack = await startStack();
  const { page } = stack;
  await page.goto(stack.appUrl);
  await page.getByPlaceholder("请输入手机号").fill(DEMO_PHONE);
  await page.getByPlaceholder("请输入密码").fill(DEMO_PASSWORD);
  await page.getByRole("button", { name: "登录", exact: true }).click();
  await page.locator(".library-page").getByText("清晨的风").waitFor();
});

afterAll(async () => {
  await stack?.close();
});

function sidebar(name: string): Locator {
  return stack.page.locator(".sidebar").getByRole("button", { name, exact: true });
}

async function rowTitles(): Promise<string[]> {
  return stack.page.locator(".playlist-detail-page .library-song-row .library-song-title span").allTextContents();
}

/** A real pointer drag: press on the source, move over the target in steps, release. */
async function drag(source: Locator, target: Locator): Promise<void> {
  const { page } = stack;
  const from = (await source.boundingBox())!;
  const to = (await target.boundingBox())!;
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2 + 6, { steps: 3 });
  await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 10 });
  await page.mouse.up();
}

async function chooseSpace(name: string): Promise<void> {
  const { page } = stack;
  const switcher = page.getByRole("combobox", { name: "切换空间" });
  await switcher.click();
  await page.getByRole("option", { name }).click();
  await expect.poll(() => switcher.textContent()).toContain(name);
}

async function serviceCall<T>(method: string, path: string, body?: unknown, token?: string): Promise<T> {
  const response = await fetch(`${stack.serviceUrl}${path}`, {
    method,
    headers: { "Content-Type": "application/json", ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const envelope = (await response.json()) as { code: number; message: string; data: T };
  if (envelope.code !== 200) throw new Error(`${path}: ${envelope.message}`);
  return envelope.data;
}

describe("singer and album pages in browser preview", () => {
  it("opens a singer from the library, then an album, and plays from it", async () => {
    const { page } = stack;
    const library = page.locator(".library-page");
    await library.getByRole("tab", { name: "歌手" }).click();
    await library.locator(".library-card", { hasText: "陈一舟" }).click();
    const detail = page.locator(".detail-page");
    await detail.getByRole("heading", { name: "陈一舟" }).waitFor();
    await detail.getByText("唱着清晨与远方的创作歌手。").waitFor();
    expect(await detail.getByRole("tab", { name: "专辑" }).getAttribute("aria-selected")).toBe("true");
    await detail.locator(".library-card", { hasText: "晨光序曲" }).click();
    await detail.getByRole("heading", { name: "晨光序曲" }).waitFor();
    expect(await detail.getByRole("tab").count()).toBe(0);
    await detail.locator(".library-song-row", { hasText: "远方" }).waitFor();
    await detail.getByRole("button", { name: "播放全部" }).click();
    const bar = page.locator(".player-bar");
    await bar.locator(".player-title", { hasText: "清晨的风" }).waitFor();
    await detail.locator(".library-song-row", { hasText: "远方" }).dblclick();
    await bar.locator(".player-title", { hasText: "远方" }).waitFor();
    await bar.getByRole("button", { name: "播放/暂停" }).click();
  });

  it("the album's 新增歌曲 opens the upload page", async () => {
    const { page } = stack;
    await sidebar("云端音乐库").click();
    const library = page.locator(".library-page");
    await library.getByRole("tab", { name: "专辑" }).click();
    await library.locator(".library-card", { hasText: "雨后" }).click();
    await page.locator(".detail-page").getByRole("heading", { name: "雨后" }).waitFor();
    await page.getByRole("button", { name: "新增歌曲" }).click();
    await page.getByRole("heading", { name: "上传与整理" }).waitFor();
  });
});

describe("favourites and playlists in browser preview", () => {
  it("a song favourited in the library shows on my music and can be removed there", async () => {
    const { page } = stack;
    await sidebar("云端音乐库").click();
    const library = page.locator(".library-page");
    await library.getByRole("tab", { name: "歌曲" }).click();
    const row = library.locator(".library-song-row", { hasText: "小雨点" });
    await row.getByRole("button", { name: "收藏", exact: true }).click();
    await row.getByRole("button", { name: "取消收藏" }).waitFor();

    await sidebar("我的音乐").click();
    const myMusic = page.locator(".my-music-page");
    await myMusic.getByRole("tab", { name: "收藏" }).click();
    const favourite = myMusic.locator(".library-song-row", { hasText: "小雨点" });
    await favourite.waitFor();
    await favourite.getByRole("button", { name: "取消收藏" }).click();
    await myMusic.getByText("已取消收藏「小雨点」。").waitFor();
    await favourite.waitFor({ state: "detached" });
  });

  it("creates a playlist, adds three songs, reorders them by dragging a row, and the order holds after a reload", async () => {
    const { page } = stack;
    await sidebar("我的音乐").click();
    const myMusic = page.locator(".my-music-page");
    await myMusic.getByRole("tab", { name: "歌单" }).click();
    await myMusic.getByRole("button", { name: "新建歌单" }).click();
    const editor = page.getByRole("dialog", { name: "新建歌单" });
    await editor.getByRole("button", { name: "创建歌单" }).click();
    await editor.getByText("请输入歌单名称。").waitFor();
    await editor.getByPlaceholder("例如：夜间通勤").fill("夜间通勤");
    await editor.getByRole("button", { name: "创建歌单" }).click();
    await myMusic.getByText("歌单已创建。").waitFor();
    await myMusic.locator(".library-card", { hasText: "夜间通勤" }).waitFor();

    await sidebar("云端音乐库").click();
    const library = page.locator(".library-page");
    await library.getByRole("tab", { name: "歌曲" }).click();
    for (const title of ["清晨的风", "远方", "街角"]) {
      await library.locator(".library-song-row", { hasText: title }).click({ button: "right" });
      await page.getByRole("menuitem", { name: "加入歌单" }).click();
      await page.getByRole("menu", { name: "加入歌单" }).getByRole("menuitem", { name: "夜间通勤" }).click();
      await library.getByText(`已将「${title}」加入歌单「夜间通勤」`).waitFor();
    }

    await sidebar("我的音乐").click();
    await myMusic.locator(".library-card", { hasText: "夜间通勤" }).click();
    const detail = page.locator(".playlist-detail-page");
    await detail.getByText("3 首歌").waitFor();
    expect(await rowTitles()).toEqual(["清晨的风", "远方", "街角"]);

    const rows = detail.locator(".library-song-row");
    const saved = page.waitForRequest((r) => r.method() === "PUT" && r.url().includes("/songs/reorder"));
    await drag(rows.nth(0).getByTitle("拖拽调整顺序"), rows.nth(2));
    const request = await saved;
    expect(request.postDataJSON().songIds).toHaveLength(3);
    await detail.getByText("歌单顺序已更新。").waitFor();
    expect(await rowTitles()).toEqual(["远方", "街角", "清晨的风"]);

    await page.reload();
    await detail.getByText("3 首歌").waitFor();
    await detail.locator(".library-song-row").first().waitFor();
    expect(await rowTitles()).toEqual(["远方", "街角", "清晨的风"]);

    // With a filter typed, rows cannot be dragged.
    await detail.getByPlaceholder("搜索歌单里的歌曲、歌手或专辑").fill("远");
    const handle = detail.locator(".library-song-row").first().getByTitle("搜索结果中暂不支持拖拽排序");
    expect(await handle.getAttribute("draggable")).toBe("false");
    await detail.getByPlaceholder("搜索歌单里的歌曲、歌手或专辑").fill("");
  });

  it("a refused cover shows the service's text and changes nothing", async () => {
    const { page } = stack;
    await sidebar("我的音乐").click();
    const myMusic = page.locator(".my-music-page");
    await myMusic.getByRole("tab", { name: "歌单" }).click();
    await myMusic.locator(".library-card", { hasText: "夜间通勤" }).locator(".playlist-card-cover").click({ button: "right" });
    await page.getByRole("menuitem", { name: "编辑歌单" }).click();
    const editor = page.getByRole("dialog", { name: "编辑歌单" });
    await editor.getByLabel("选择封面图片").setInputFiles({
      name: "notes.txt",
      mimeType: "text/plain",
      buffer: Buffer.from("not an image"),
    });
    await editor.getByText("notes.txt").waitFor();
    await editor.getByPlaceholder("例如：夜间通勤").fill("改过的名字");
    await editor.getByRole("button", { name: "保存歌单" }).click();
    const refusal = editor.getByRole("alert");
    await refusal.waitFor();
    expect((await refusal.textContent())?.trim()).not.toBe("");
    await editor.getByRole("button", { name: "取消" }).click();
    await myMusic.getByRole("button", { name: "刷新" }).click();
    await myMusic.locator(".library-card", { hasText: "夜间通勤" }).waitFor();
    expect(await myMusic.getByText("改过的名字").count()).toBe(0);
  });
});

describe("a viewer in browser preview", () => {
  it("sees no editing controls and keeps own favourites and playlists", async () => {
    const { page } = stack;
    await serviceCall("POST", "/api/auth/captcha/send", { account: FRIEND_PHONE, scene: "login" });
    const friend = await serviceCall<{ accessToken: string }>("POST", "/api/auth/login", {
      phone: FRIEND_PHONE,
      password: "",
      captchaCode: FIXED_CODE,
      loginType: "captcha",
    });
    const answer = await serviceCall<{ id: number; name: string }[] | { list: { id: number; name: string }[] }>(
      "GET",
      "/api/singers",
      undefined,
      friend.accessToken,
    );
    const singers = Array.isArray(answer) ? answer : answer.list;
    const li = singers.find((singer) => singer.name === "李想")!;
    await serviceCall("POST", "/api/albums", { title: "山谷回声", singerId: li.id }, friend.accessToken);

    await chooseSpace("好友的分享空间");
    await sidebar("云端音乐库").click();
    const library = page.locator(".library-page");
    await library.getByRole("tab", { name: "专辑" }).click();
    await library.locator(".library-card", { hasText: "山谷回声" }).click();
    const detail = page.locator(".detail-page");
    await detail.getByText("当前空间为只读权限，不能向专辑新增歌曲。").waitFor();
    expect(await detail.getByRole("button", { name: "新增歌曲" }).count()).toBe(0);

    await sidebar("云端音乐库").click();
    await library.getByRole("tab", { name: "歌曲" }).click();
    const row = library.locator(".library-song-row", { hasText: "分享之歌" });
    await row.getByRole("button", { name: "收藏", exact: true }).click();
    await row.getByRole("button", { name: "取消收藏" }).waitFor();

    await sidebar("我的音乐").click();
    const myMusic = page.locator(".my-music-page");
    await myMusic.getByText("当前空间角色为「只读」：你可以浏览、播放、收藏和维护歌单，但不能上传或修改音乐库内容。").waitFor();
    await myMusic.getByRole("tab", { name: "收藏" }).click();
    await myMusic.locator(".library-song-row", { hasText: "分享之歌" }).waitFor();
    await myMusic.getByRole("tab", { name: "歌单" }).click();
    await myMusic.getByRole("button", { name: "新建歌单" }).click();
    const editor = page.getByRole("dialog", { name: "新建歌单" });
    await editor.getByPlaceholder("例如：夜间通勤").fill("只读也能听");
    await editor.getByRole("button", { name: "创建歌单" }).click();
    await myMusic.locator(".library-card", { hasText: "只读也能听" }).click();
    await page
      .locator(".playlist-detail-page")
      .getByText("当前空间角色为「只读」：只读限制的是音乐库编辑，你仍可以调整自己的歌单。")
      .waitFor();
  });
});
