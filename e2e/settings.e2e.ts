/**
 * Settings and the user's own account in browser preview against the
 * reference service: the connection test, password change, feedback and the
 * deletion of an account whose space another member inherits.
 */
import { createServer } from "node:net";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { DEMO_PASSWORD, DEMO_PHONE, FIXED_CODE, startStack, type Stack } from "./support/stack";

const OLD_PASSWORD_REFUSED = "手机号或密码错误";
const NEW_PASSWORD = "新的密码123";

let stack: Stack;
let page: Page;

beforeEach(async () => {
  stack = await startStack();
  page = stack.page;
  page.setDefaultTimeout(15_000);
  await page.goto(stack.appUrl);
});

afterEach(async () => {
  await stack?.close();
});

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

interface Auth {
  accessToken: string;
  spaceId: number;
}

function login(phone: string, password: string): Promise<Auth> {
  return serviceCall<Auth>("POST", "/api/auth/login", { phone, password, loginType: "password" });
}

/** A port nobody listens on: bound once, then released. */
async function closedPort(): Promise<number> {
  const server = createServer();
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const address = server.address();
  await new Promise<void>((done) => server.close(() => done()));
  if (!address || typeof address === "string") throw new Error("no port");
  return address.port;
}

async function openSettings(tab: string): Promise<void> {
  await page.getByRole("button", { name: "设置" }).first().click();
  await page.getByRole("heading", { name: "系统设置" }).waitFor();
  await page.getByRole("tab", { name: tab }).click();
}

function notice() {
  return page.locator(".settings-notice");
}

describe("settings journeys in browser preview", () => {
  it("tests the connection to the running service and to a closed port", async () => {
    await stack.signIn();
    await openSettings("服务连接");
    const field = page.getByLabel("服务器地址");
    expect(await field.inputValue()).toBe(stack.serviceUrl);

    await page.getByRole("button", { name: "测试连接" }).click();
    await page.getByText(`服务器已连通：${stack.serviceUrl}（HTTP 200）`).waitFor();
    // Same address: the session stays.
    expect(await page.evaluate(() => localStorage.getItem("music.accessToken"))).toBeTruthy();

    const port = await closedPort();
    await field.fill(`127.0.0.1:${port}/`);
    await page.getByRole("button", { name: "测试连接" }).click();
    await page
      .getByText(`无法连接服务器，请检查服务端是否启动、服务器地址是否正确（当前地址：127.0.0.1:${port}/）`)
      .waitFor();
    // An unreachable address is not stored and the session stays.
    expect(await page.evaluate(() => localStorage.getItem("music.baseUrl"))).toBe(stack.serviceUrl);
    expect(await page.evaluate(() => localStorage.getItem("music.accessToken"))).toBeTruthy();

    // Saving another address while signed in ends the old service's session.
    await page.getByRole("button", { name: "保存", exact: true }).click();
    await page.getByText(`已保存服务器地址：http://127.0.0.1:${port}`).waitFor();
    await notice().getByText("服务器地址已更换，原服务器的登录已退出，请重新登录。").waitFor();
    expect(await page.evaluate(() => localStorage.getItem("music.accessToken"))).toBeNull();
    expect(await page.evaluate(() => localStorage.getItem("music.spaceId"))).toBeNull();

    await page.getByRole("button", { name: "本机地址" }).click();
    await page.getByText("已重置为本机地址：http://127.0.0.1:8080").waitFor();
    expect(await field.inputValue()).toBe("http://127.0.0.1:8080");

    // Any HTTP answer counts as reachable: the page's own static server answers 404.
    const staticAddress = stack.appUrl.replace(/\/$/, "");
    await field.fill(stack.appUrl.replace(/^http:\/\//, ""));
    await page.getByRole("button", { name: "测试连接" }).click();
    await page.getByText(`服务器已连通：${staticAddress}（HTTP 404）`).waitFor();
    expect(await field.inputValue()).toBe(staticAddress);
    expect(await page.evaluate(() => localStorage.getItem("music.baseUrl"))).toBe(staticAddress);
  });

  it("changes the password, updates the remembered one and signs in again with the new one", async () => {
    await page.getByPlaceholder("请输入手机号").fill(DEMO_PHONE);
    await page.getByPlaceholder("请输入密码").fill(DEMO_PASSWORD);
    await page.getByRole("checkbox", { name: "记住密码" }).check();
    await page.getByRole("button", { name: "登录", exact: true }).click();
    await page.getByTitle("用户中心").waitFor();

    await openSettings("账号安全");
    await page.getByRole("button", { name: /修改登录密码/ }).click();
    const dialog = page.getByRole("dialog", { name: "修改登录密码" });
    await dialog.getByPlaceholder("请输入原密码").fill(DEMO_PASSWORD);
    await dialog.getByPlaceholder("至少 6 位").fill("12345");
    await dialog.getByPlaceholder("请再次输入新密码").fill("12345");
    await dialog.getByRole("button", { name: "保存新密码" }).click();
    await dialog.getByText("新密码至少需要 6 位。").waitFor();

    await dialog.getByPlaceholder("请输入原密码").fill("wrong-password");
    await dialog.getByPlaceholder("至少 6 位").fill(NEW_PASSWORD);
    await dialog.getByPlaceholder("请再次输入新密码").fill(NEW_PASSWORD);
    await dialog.getByRole("button", { name: "保存新密码" }).click();
    await dialog.getByText("原密码错误").waitFor();

    await dialog.getByPlaceholder("请输入原密码").fill(DEMO_PASSWORD);
    await dialog.getByRole("button", { name: "保存新密码" }).click();
    await notice().getByText("密码已修改，已同步更新本机记住的密码。").waitFor();
    await dialog.waitFor({ state: "detached" });
    // The session on this device stays.
    expect(await page.evaluate(() => localStorage.getItem("music.accessToken"))).toBeTruthy();

    await page.getByTitle("用户中心").click();
    await page.getByRole("menuitem", { name: "退出登录" }).click();
    await page.getByRole("button", { name: "云端音乐库" }).click();
    await page.getByRole("heading", { name: "登录Sonwick" }).waitFor();
    await page.getByPlaceholder("请输入手机号").fill(DEMO_PHONE);
    await page.getByPlaceholder("请输入密码").fill(DEMO_PASSWORD);
    await page.getByRole("button", { name: "登录", exact: true }).click();
    await page.getByText(OLD_PASSWORD_REFUSED).waitFor();
    expect(await page.evaluate(() => localStorage.getItem("music.accessToken"))).toBeNull();

    // The remembered account now carries the new password.
    await page.getByPlaceholder("请输入手机号").fill("");
    await page.getByPlaceholder("请输入手机号").focus();
    await page.getByRole("option", { name: new RegExp(DEMO_PHONE) }).click();
    expect(await page.getByPlaceholder("请输入密码").inputValue()).toBe(NEW_PASSWORD);
    await page.getByRole("button", { name: "登录", exact: true }).click();
    await page.getByTitle("用户中心").waitFor();
  });

  it("sends feedback and resets the form", async () => {
    await stack.signIn();
    await openSettings("意见反馈");
    await page.getByRole("button", { name: "提交反馈" }).click();
    await page.getByText("请填写反馈标题。").waitFor();
    await page.getByRole("radio", { name: /功能建议/ }).click();
    await page.getByPlaceholder("简单描述一下问题或建议").fill("  歌词页希望能调字号  ");
    await page.getByPlaceholder("可以写复现步骤、期望效果、当前不舒服的地方，越具体越好。").fill("在沉浸页看不清歌词。");
    await page.getByRole("button", { name: "提交反馈" }).click();
    await notice().getByText("反馈已提交，将进入人工处理队列。").waitFor();
    expect(await page.getByPlaceholder("简单描述一下问题或建议").inputValue()).toBe("");
    expect(await page.getByRole("radio", { name: /问题反馈/ }).getAttribute("aria-checked")).toBe("true");
  });

  it("deletes a second account: its space goes to the other member and the app is signed out", async () => {
    const other = { phone: "13912340000", password: "other-pass" };
    await serviceCall("POST", "/api/auth/captcha/send", { account: other.phone, scene: "register" });
    const registered = await serviceCall<Auth>("POST", "/api/auth/register", {
      phone: other.phone,
      nickname: "即将离开",
      password: other.password,
      captchaCode: FIXED_CODE,
    });
    const invitation = await serviceCall<{ code: string }>(
      "POST",
      `/api/spaces/${registered.spaceId}/invitations`,
      { role: "EDITOR" },
      registered.accessToken,
    );
    const demo = await login(DEMO_PHONE, DEMO_PASSWORD);
    await serviceCall("POST", "/api/spaces/invitations/accept", { code: invitation.code }, demo.accessToken);

    await stack.signIn(other.phone, other.password);
    await openSettings("账号安全");
    await page.getByRole("button", { name: /注销账号/ }).click();
    const dialog = page.getByRole("dialog", { name: "注销账号" });
    expect(await dialog.getByPlaceholder(other.phone).inputValue()).toBe(other.phone);
    const confirm = dialog.getByRole("button", { name: "确认注销" });
    await dialog.getByPlaceholder("请输入密码确认").fill(other.password);
    await dialog.getByPlaceholder("请输入：注销账号").fill("注销");
    expect(await confirm.isDisabled()).toBe(true);
    await dialog.getByPlaceholder("请输入：注销账号").fill("注销账号 ");
    expect(await confirm.isDisabled()).toBe(false);
    await confirm.click();

    await notice().getByText("账号已注销，本机登录态和云端播放队列已清理。").waitFor();
    await page.getByRole("tab", { name: "服务连接", selected: true }).waitFor();
    expect(await page.evaluate(() => localStorage.getItem("music.accessToken"))).toBeNull();
    expect(await page.evaluate(() => localStorage.getItem("music.spaceId"))).toBeNull();
    await page.getByRole("button", { name: "云端音乐库" }).click();
    await page.getByRole("heading", { name: "登录Sonwick" }).waitFor();

    await expect(login(other.phone, other.password)).rejects.toThrow();
    const spaces = await serviceCall<{ spaceId: number; role: string }[]>("GET", "/api/spaces", undefined, demo.accessToken);
    expect(spaces.find((space) => space.spaceId === registered.spaceId)?.role).toBe("OWNER");
  });
});
