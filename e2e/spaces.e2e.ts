/**
 * Team spaces with three people at once, each in a browser context of their
 * own, against one reference service: create, invite, join, role changes seen
 * by the member's open app, removal with its fallback, ownership transfer.
 */
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { chromium, type Browser, type Page } from "playwright-core";
import { DEMO_PASSWORD, FIXED_CODE, startStack, type Stack } from "./support/stack";

const MEMBER = { phone: "13911110001", nickname: "小雨", password: "member123" };
const THIRD = { phone: "13911110002", nickname: "老陈", password: "member456" };
const SPACE = "乐队排练室";

let stack: Stack;
let browser: Browser | undefined;

beforeEach(async () => {
  stack = await startStack();
});

afterEach(async () => {
  await browser?.close();
  browser = undefined;
  await stack?.close();
});

async function serviceCall<T>(method: string, path: string, body?: unknown): Promise<T> {
  const response = await fetch(`${stack.serviceUrl}${path}`, {
    method,
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const envelope = (await response.json()) as { code: number; message: string; data: T };
  if (envelope.code !== 200) throw new Error(`${path}: ${envelope.message}`);
  return envelope.data;
}

async function register(user: { phone: string; nickname: string; password: string }): Promise<void> {
  await serviceCall("POST", "/api/auth/captcha/send", { account: user.phone, scene: "register" });
  await serviceCall("POST", "/api/auth/register", {
    phone: user.phone,
    nickname: user.nickname,
    password: user.password,
    captchaCode: FIXED_CODE,
  });
}

/** Another person's window: a fresh browser context signed in with their account. */
async function openPerson(phone: string, password: string): Promise<Page> {
  browser ??= await chromium.launch({
    executablePath: process.env.SONWICK_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"],
  });
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 }, locale: "zh-CN" });
  await context.addInitScript((url: string) => {
    if (!localStorage.getItem("music.baseUrl")) localStorage.setItem("music.baseUrl", url);
  }, stack.serviceUrl);
  const page = await context.newPage();
  page.setDefaultTimeout(15_000);
  await page.goto(stack.appUrl);
  await page.getByPlaceholder("请输入手机号").fill(phone);
  await page.getByPlaceholder("请输入密码").fill(password);
  await page.getByRole("button", { name: "登录", exact: true }).click();
  await page.getByTitle("用户中心").waitFor();
  return page;
}

async function openSpaces(page: Page): Promise<void> {
  await page.getByRole("button", { name: "管理空间" }).click();
  await page.getByRole("heading", { name: "空间", exact: true }).waitFor();
}

function uploadEntry(page: Page) {
  return page.getByRole("navigation", { name: "主导航" }).getByRole("button", { name: "上传与整理" });
}

function memberRow(page: Page, name: string) {
  return page.locator(".space-member").filter({ hasText: name });
}

async function chooseRole(page: Page, label: string, role: string): Promise<void> {
  await page.getByRole("combobox", { name: label }).click();
  await page.getByRole("option", { name: role }).click();
}

async function generateCode(owner: Page, role: string, again: boolean): Promise<string> {
  await chooseRole(owner, "邀请码成员角色", role);
  await owner.getByRole("button", { name: again ? "重新生成" : "生成", exact: true }).click();
  const shown = owner.getByText(/^邀请码已生成：/);
  await shown.waitFor();
  const code = ((await shown.textContent()) ?? "").replace("邀请码已生成：", "");
  await expect.poll(() => owner.locator(".space-invitation-result .space-code").textContent()).toBe(code);
  return code;
}

async function join(page: Page, typed: string): Promise<void> {
  await page.getByRole("button", { name: "加入空间" }).click();
  await page.getByPlaceholder("输入邀请码").fill(typed);
  await page.getByRole("button", { name: "加入", exact: true }).click();
}

describe("team spaces in browser preview", () => {
  it("an owner invites two people, changes a role twice, removes one and hands the space to the other", { timeout: 240_000 }, async () => {
    await register(MEMBER);
    await register(THIRD);
    const owner = stack.page;
    owner.setDefaultTimeout(15_000);
    await stack.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: new URL(stack.appUrl).origin });
    await owner.goto(stack.appUrl);
    await stack.signIn(undefined, DEMO_PASSWORD);

    // The owner creates a space with a capacity that comes back as typed.
    await openSpaces(owner);
    await owner.getByRole("button", { name: "新建空间" }).click();
    await owner.getByPlaceholder("例如：家庭音乐空间").fill(SPACE);
    await owner.getByPlaceholder("5", { exact: true }).fill("2.3");
    await owner.getByRole("button", { name: "创建", exact: true }).click();
    await owner.getByText(`已创建空间：${SPACE}，并已切换到该空间。`).waitFor();
    await expect.poll(() => owner.getByRole("combobox", { name: "切换空间" }).textContent()).toContain(SPACE);
    await owner.getByRole("button", { name: SPACE }).click();
    await owner.getByRole("heading", { name: SPACE }).waitFor();
    await owner.getByRole("button", { name: "调整容量" }).click();
    expect(await owner.getByPlaceholder("例如：5").inputValue()).toBe("2.3");
    await owner.getByRole("button", { name: "取消" }).click();

    // A read-only invitation, copied to the clipboard by its button.
    await owner.getByRole("button", { name: "成员", exact: true }).click();
    await owner.getByRole("button", { name: "邀请码", exact: true }).click();
    await owner.getByText("还没有生成邀请码。").waitFor();
    await owner.getByRole("button", { name: "生成邀请码" }).click();
    const viewerCode = await generateCode(owner, "只读", false);
    await owner.getByRole("dialog").getByRole("button", { name: /复制邀请码|已复制/ }).click();
    await owner.getByRole("dialog").getByRole("button", { name: "已复制" }).waitFor();
    expect(await owner.evaluate(() => navigator.clipboard.readText())).toBe(viewerCode);

    // The second person joins with the code typed loosely and lands in the space as a viewer.
    const member = await openPerson(MEMBER.phone, MEMBER.password);
    await openSpaces(member);
    await join(member, `${viewerCode.slice(0, 4).toLowerCase()}-${viewerCode.slice(4)} `);
    await member.getByText(`已加入空间：${SPACE}，并已切换到该空间。`).waitFor();
    await expect.poll(() => member.getByRole("combobox", { name: "切换空间" }).textContent()).toContain(SPACE);
    await expect.poll(() => uploadEntry(member).isDisabled()).toBe(true);

    // The used code is refused for the third person with the service's words; a fresh one works.
    const third = await openPerson(THIRD.phone, THIRD.password);
    await openSpaces(third);
    await join(third, viewerCode);
    await third.getByRole("dialog").getByText("邀请码已用完").waitFor();
    await third.getByRole("button", { name: "取消" }).click();
    const editorCode = await generateCode(owner, "可编辑", true);
    await join(third, editorCode);
    await third.getByText(`已加入空间：${SPACE}，并已切换到该空间。`).waitFor();
    await owner.getByRole("dialog").getByRole("button", { name: "关闭", exact: true }).last().click();
    await owner.getByRole("button", { name: "刷新", exact: true }).click();
    await expect.poll(() => owner.locator(".space-invitation .space-status").allTextContents()).toEqual(["已使用", "已使用"]);

    // Editor, then viewer: the member's open app refreshes its role when it next reads the list.
    await owner.getByRole("group", { name: "成员管理" }).getByRole("button", { name: "成员" }).click();
    await owner.getByRole("button", { name: "刷新", exact: true }).click();
    await chooseRole(owner, `调整 ${MEMBER.nickname} 的空间权限`, "可编辑");
    await owner.getByText("成员权限已更新。").waitFor();
    await member.getByRole("button", { name: "刷新", exact: true }).click();
    await member.getByText("当前空间角色已更新为「可编辑」。").waitFor();
    await expect.poll(() => uploadEntry(member).isDisabled()).toBe(false);
    // A member sees none of the owner's controls.
    await member.getByRole("button", { name: SPACE }).click();
    await member.getByRole("button", { name: "退出空间" }).waitFor();
    expect(await member.getByRole("button", { name: /编辑空间资料|调整容量/ }).count()).toBe(0);
    await member.getByRole("button", { name: "成员", exact: true }).click();
    await memberRow(member, THIRD.nickname).waitFor();
    expect(await member.getByRole("button", { name: /移除成员|转让/ }).count()).toBe(0);
    expect(await member.getByRole("combobox", { name: /空间权限/ }).count()).toBe(0);
    await member.getByRole("group", { name: "成员管理" }).getByRole("button", { name: "邀请码" }).click();
    await member.getByText("只有空间所有者可以管理邀请码。").waitFor();

    await chooseRole(owner, `调整 ${MEMBER.nickname} 的空间权限`, "只读");
    await expect.poll(() => memberRow(owner, MEMBER.nickname).locator(".space-member-name span").textContent()).toBe("只读");
    await member.getByRole("button", { name: "刷新", exact: true }).click();
    await member.getByText("当前空间角色已更新为「只读」。").waitFor();
    await expect.poll(() => uploadEntry(member).isDisabled()).toBe(true);

    // Removal: the member's next request finds the space gone and falls back to their own.
    await memberRow(owner, MEMBER.nickname).getByRole("button", { name: "移除成员" }).click();
    await owner.getByText(`确定要将「${MEMBER.nickname}」移出「${SPACE}」吗？移出后该成员将不能继续访问这个空间。`).waitFor();
    await owner.getByRole("button", { name: "确认移除" }).click();
    await owner.getByText("成员已移除。").waitFor();
    await memberRow(owner, MEMBER.nickname).waitFor({ state: "detached" });
    await member.getByRole("button", { name: "云端音乐库" }).click();
    await member.getByText(`当前空间权限已变化，已切换到「${MEMBER.nickname}的音乐空间」。`).waitFor();
    await expect.poll(() => member.getByRole("combobox", { name: "切换空间" }).textContent()).toContain(`${MEMBER.nickname}的音乐空间`);

    // Transfer: the third member owns the space, the former owner becomes an editor.
    await memberRow(owner, THIRD.nickname).getByRole("button", { name: "转让" }).click();
    await owner.getByText(`确定把「${SPACE}」转让给「${THIRD.nickname}」吗？转让后你会变成可编辑成员。`).waitFor();
    await owner.getByRole("button", { name: "确认转让" }).click();
    await owner.getByText("空间所有权已转让。").waitFor();
    await owner.getByRole("button", { name: "退出空间" }).waitFor();
    expect(await owner.locator(".space-detail-role").textContent()).toBe("可编辑");
    expect(await owner.getByRole("button", { name: "编辑空间资料" }).count()).toBe(0);
    await expect.poll(() => memberRow(owner, THIRD.nickname).locator(".space-member-name span").textContent()).toBe("所有者");
    await owner.locator(".space-member").first().waitFor();
    expect(await owner.getByRole("button", { name: "转让" }).count()).toBe(0);
  });
});
