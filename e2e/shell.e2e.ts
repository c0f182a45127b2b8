import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { DEMO_PASSWORD, DEMO_PHONE, FIXED_CODE, FRIEND_PHONE, startStack, type Stack } from "./support/stack";

let stack: Stack;
let page: Page;

beforeEach(async () => {
  stack = await startStack();
  page = stack.page;
  await page.goto(stack.appUrl);
});

afterEach(async () => {
  await stack?.close();
});

async function signOut(): Promise<void> {
  await page.getByTitle("用户中心").click();
  await page.getByRole("menuitem", { name: "退出登录" }).click();
  await page.getByRole("heading", { name: "登录Sonwick" }).waitFor();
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

function switcher() {
  return page.getByRole("combobox", { name: "切换空间" });
}

async function chooseSpace(name: string): Promise<void> {
  await switcher().click();
  await page.getByRole("option", { name }).click();
  await expect.poll(() => switcher().textContent()).toContain(name);
}

describe("shell journeys in browser preview", () => {
  it("registers with a code, signs out, signs in with a password and with a code", async () => {
    await page.getByRole("heading", { name: "登录Sonwick" }).waitFor();
    await page.getByRole("button", { name: "没有账号？注册" }).click();
    await page.getByRole("heading", { name: "创建音乐账号" }).waitFor();
    const phone = "13912345678";
    await page.getByPlaceholder("请输入手机号").fill(phone);
    await page.getByPlaceholder("请输入昵称，可选").fill("新朋友");
    await page.locator('[aria-label="手机号可注册"]').getByText("可用").waitFor();
    await page.getByPlaceholder("请输入密码").fill("secret12");
    await page.getByPlaceholder("请再次输入密码").fill("secret12");
    await page.getByRole("button", { name: "发送验证码" }).click();
    await page.getByRole("status").waitFor();
    await expect.poll(() => page.locator(".code-button").textContent()).toMatch(/^\d+s$/);
    await page.getByPlaceholder("请输入验证码").fill(FIXED_CODE);
    await page.getByRole("button", { name: "注册", exact: true }).click();
    await page.getByTitle("用户中心").waitFor();
    await expect.poll(() => page.getByTitle("用户中心").textContent()).toContain("新朋友");

    await signOut();
    await stack.signIn(phone, "secret12");
    await signOut();

    await page.getByRole("tab", { name: "验证码登录" }).click();
    await page.getByPlaceholder("请输入手机号").fill(phone);
    await page.getByRole("button", { name: "发送验证码" }).click();
    await page.getByPlaceholder("请输入验证码").fill(FIXED_CODE);
    await page.getByRole("button", { name: "登录", exact: true }).click();
    await page.getByTitle("用户中心").waitFor();
  });

  it("shows sign-in errors in order and the registered mark", async () => {
    await page.getByRole("button", { name: "登录", exact: true }).click();
    await page.getByRole("alert").getByText("请输入手机号").waitFor();
    await page.getByPlaceholder("请输入手机号").fill("12345");
    await page.getByRole("button", { name: "登录", exact: true }).click();
    await page.getByRole("alert").getByText("请输入正确的手机号").waitFor();
    await page.getByPlaceholder("请输入手机号").fill(DEMO_PHONE);
    await page.getByPlaceholder("请输入密码").fill("12345");
    await page.getByRole("button", { name: "登录", exact: true }).click();
    await page.getByRole("alert").getByText("密码至少需要 6 位").waitFor();
    await page.getByRole("button", { name: "没有账号？注册" }).click();
    await page.getByPlaceholder("请输入手机号").fill(DEMO_PHONE);
    await page.getByPlaceholder("请输入昵称，可选").focus();
    await page.locator('[aria-label="手机号已注册"]').getByText("已注册").waitFor();
  });

  it("fills the form from a remembered account and keeps a stored token over a reload", async () => {
    await page.getByRole("checkbox", { name: "记住密码" }).check();
    await stack.signIn();
    await signOut();
    await expect.poll(() => page.getByPlaceholder("请输入手机号").inputValue()).toBe(DEMO_PHONE);
    await expect.poll(() => page.getByPlaceholder("请输入密码").inputValue()).toBe(DEMO_PASSWORD);
    expect(await page.getByRole("checkbox", { name: "记住密码" }).isChecked()).toBe(true);
    const stored = await page.evaluate(() => JSON.stringify({ ...localStorage }));
    expect(stored).not.toContain(DEMO_PASSWORD);

    await page.getByPlaceholder("请输入手机号").focus();
    await page.getByRole("option", { name: new RegExp(DEMO_PHONE) }).waitFor();
    await page.getByRole("button", { name: "登录", exact: true }).click();
    await page.getByTitle("用户中心").waitFor();
    await page.reload();
    await page.getByTitle("用户中心").waitFor();
    expect(await page.getByRole("heading", { name: "登录Sonwick" }).count()).toBe(0);
  });

  it("navigates with back and forward and restores the page after a reload", async () => {
    await stack.signIn();
    const back = page.getByRole("button", { name: "后退" });
    const forward = page.getByRole("button", { name: "前进" });
    expect(await back.isDisabled()).toBe(true);
    for (const label of ["我的音乐", "本地与下载", "上传与整理", "皮肤管理", "设置", "云端音乐库"]) {
      await page.locator(".sidebar").getByRole("button", { name: label, exact: true }).click();
    }
    await page.locator(".sidebar").getByRole("button", { name: "我的音乐", exact: true }).click();
    await page.getByRole("heading", { name: "我的音乐" }).waitFor();
    await back.click();
    await back.click();
    await page.getByRole("heading", { name: "设置" }).waitFor();
    expect(await forward.isEnabled()).toBe(true);
    await forward.click();
    expect(await page.locator(".nav-item.is-active").textContent()).toBe("云端音乐库");
    await back.click();
    await page.reload();
    await page.getByRole("heading", { name: "设置" }).waitFor();
    expect(await page.evaluate(() => localStorage.getItem("music.currentPage"))).toBe("settings");
    expect(await page.getByRole("button", { name: "后退" }).isDisabled()).toBe(true);
  });

  it("switches space, shows a viewer's role and drops the other space's cached data", async () => {
    await stack.signIn();
    await page.locator(".space-meta .badge").first().getByText("所有者").waitFor();
    await page.getByText("清晨的风").first().waitFor();
    const ownSpace = (await switcher().textContent())?.trim() ?? "";
    await chooseSpace("好友的分享空间");
    await page.locator(".space-meta .badge").first().getByText("只读").waitFor();
    const upload = page.locator(".sidebar").getByRole("button", { name: "上传与整理" });
    expect(await upload.isDisabled()).toBe(true);
    expect(await upload.getAttribute("title")).toBe("当前空间为只读权限，不能上传与整理");
    await page.getByText("分享之歌").first().waitFor();
    expect(await page.getByText("清晨的风").count()).toBe(0);
    await chooseSpace(ownSpace);
    await page.locator(".space-meta .badge").first().getByText("所有者").waitFor();
    await page.getByText("清晨的风").first().waitFor();
    expect(await page.getByText("分享之歌").count()).toBe(0);
  });

  it("signs out when the service answers 401", async () => {
    await stack.signIn();
    await page.evaluate(() => localStorage.setItem("music.accessToken", "not-a-valid-token"));
    await page.reload();
    await page.getByRole("heading", { name: "登录Sonwick" }).waitFor();
    expect(await page.evaluate(() => localStorage.getItem("music.accessToken"))).toBeNull();
  });

  it("falls back to another space with the notice when access is refused", async () => {
    await stack.signIn();
    await chooseSpace("好友的分享空间");
    await page.locator(".space-meta .badge").first().getByText("只读").waitFor();

    await serviceCall("POST", "/api/auth/captcha/send", { account: FRIEND_PHONE, scene: "login" });
    const friend = await serviceCall<{ accessToken: string; spaceId: number }>("POST", "/api/auth/login", {
      phone: FRIEND_PHONE,
      password: "",
      captchaCode: FIXED_CODE,
      loginType: "captcha",
    });
    const members = await serviceCall<{ userId: number; phone: string }[]>(
      "GET",
      `/api/spaces/${friend.spaceId}/members`,
      undefined,
      friend.accessToken,
    );
    const demo = members.find((member) => member.phone === DEMO_PHONE);
    expect(demo).toBeDefined();
    await serviceCall("DELETE", `/api/spaces/${friend.spaceId}/members/${demo!.userId}`, undefined, friend.accessToken);

    await page.reload();
    await page.getByText(/当前空间权限已变化，已切换到「.+」。/).waitFor();
    await page.getByRole("heading", { name: "空间" }).waitFor();
    await page.locator(".space-meta .badge").first().getByText("所有者").waitFor();
    expect(await page.getByRole("button", { name: "后退" }).isDisabled()).toBe(true);
  });
});
