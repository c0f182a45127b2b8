import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { createMemoryCredentialStore, setCredentialStore } from "./credential-store";
import { getAccessToken, setAccessToken, setBaseUrl } from "./http";
import { loadRememberedAccounts, saveRememberedAccounts } from "./remembered-accounts";
import { setAuthSpaceApplier, useSessionStore } from "./session-store";
import { SignInPage } from "./sign-in-page";

type Handler = (url: string, init: RequestInit) => Promise<Response> | Response;
let handler: Handler;
const calls: { url: string; body: unknown }[] = [];

function ok(data: unknown): Response {
  return new Response(JSON.stringify({ code: 200, message: "", data }));
}

const auth = { accessToken: "tok", userId: 3, phone: "13800000001", spaceId: 4, spaceName: "家", role: "OWNER" };

beforeEach(() => {
  calls.length = 0;
  handler = (url) => (url.includes("/registered") ? ok({ registered: false }) : ok(auth));
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit) => {
      calls.push({ url: url.replace("http://svc", ""), body: init.body ? JSON.parse(String(init.body)) : undefined });
      return handler(url, init);
    }),
  );
  setBaseUrl("http://svc");
  setAccessToken("");
  setCredentialStore(createMemoryCredentialStore());
  useSessionStore.setState({ accessToken: "", isLoggedIn: false });
});

afterEach(() => {
  vi.useRealTimers();
});

const phoneBox = () => screen.getByPlaceholderText("请输入手机号");
const submit = (name: "登录" | "注册") => screen.getByRole("button", { name });
const errorText = () => screen.queryByRole("alert")?.textContent ?? "";

describe("SignInPage submission checks", () => {
  it.each<[string, { phone?: string; password?: string }, string]>([
    ["empty phone", {}, "请输入手机号"],
    ["invalid phone", { phone: "12800000000" }, "请输入正确的手机号"],
    ["short password", { phone: "13800000001", password: "12345" }, "密码至少需要 6 位"],
  ])("password sign-in: %s", async (_case, values, expected) => {
    const user = userEvent.setup();
    render(<SignInPage onSignedIn={() => {}} />);
    if (values.phone) await user.type(phoneBox(), values.phone);
    if (values.password) await user.type(screen.getByPlaceholderText("请输入密码"), values.password);
    await user.click(submit("登录"));
    expect(errorText()).toBe(expected);
    expect(calls.filter((call) => call.url === "/api/auth/login")).toHaveLength(0);
  });

  it.each<[string, { nickname?: string; password: string; confirm: string; code?: string }, string]>([
    ["a 51-character nickname", { nickname: "名".repeat(51), password: "123456", confirm: "123456" }, "昵称长度不能超过 50 位"],
    ["differing passwords", { password: "123456", confirm: "1234567" }, "两次输入的密码不一致"],
    ["missing code", { password: "123456", confirm: "123456" }, "请输入验证码"],
  ])("registration: %s", async (_case, values, expected) => {
    const user = userEvent.setup();
    render(<SignInPage onSignedIn={() => {}} />);
    await user.click(screen.getByRole("button", { name: "没有账号？注册" }));
    await user.type(phoneBox(), "13900000009");
    if (values.nickname) fireEvent.change(screen.getByPlaceholderText("请输入昵称，可选"), { target: { value: values.nickname } });
    await user.type(screen.getByPlaceholderText("请输入密码"), values.password);
    await user.type(screen.getByPlaceholderText("请再次输入密码"), values.confirm);
    await user.click(submit("注册"));
    await waitFor(() => expect(errorText()).toBe(expected));
  });

  it("a password of exactly 6 characters signs in and remembers the account when ticked", async () => {
    const onSignedIn = vi.fn();
    const user = userEvent.setup();
    render(<SignInPage onSignedIn={onSignedIn} />);
    await user.type(phoneBox(), " 13800000001 ");
    await user.type(screen.getByPlaceholderText("请输入密码"), "123456");
    await user.click(screen.getByRole("checkbox", { name: "记住密码" }));
    await user.click(submit("登录"));
    await waitFor(() => expect(onSignedIn).toHaveBeenCalledWith(auth));
    expect(calls.at(-1)).toEqual({
      url: "/api/auth/login",
      body: { phone: "13800000001", password: "123456", loginType: "password" },
    });
    expect(localStorage.getItem("music.login.account")).toBe("13800000001");
    expect(localStorage.getItem("music.login.rememberPassword")).toBe("true");
    expect(JSON.stringify({ ...localStorage })).not.toContain("123456");
  });

  it("a code sign-in sends an empty password and leaves the remembered list alone", async () => {
    await saveRememberedAccounts([{ phone: "13800000002", password: "abcdef", updatedAt: 1 }]);
    const before = localStorage.getItem("music.login.rememberedAccounts");
    const user = userEvent.setup();
    render(<SignInPage onSignedIn={() => {}} />);
    await user.click(screen.getByRole("tab", { name: "验证码登录" }));
    await user.clear(phoneBox());
    await user.type(phoneBox(), "13800000001");
    await user.type(screen.getByPlaceholderText("请输入验证码"), "246810");
    await user.click(submit("登录"));
    await waitFor(() => expect(localStorage.getItem("music.login.account")).toBe("13800000001"));
    expect(calls.at(-1)?.body).toEqual({ phone: "13800000001", password: "", captchaCode: "246810", loginType: "captcha" });
    expect(localStorage.getItem("music.login.rememberedAccounts")).toBe(before);
  });

  it("adds the address hint to connection failures", async () => {
    handler = () => Promise.reject(new TypeError("Failed to fetch"));
    const user = userEvent.setup();
    render(<SignInPage onSignedIn={() => {}} />);
    await user.type(phoneBox(), "13800000001");
    await user.type(screen.getByPlaceholderText("请输入密码"), "123456");
    await user.click(submit("登录"));
    await waitFor(() =>
      expect(errorText()).toBe(
        "无法连接服务器，请检查服务端是否启动、服务器地址是否正确（当前地址：http://svc，可在设置 → 服务连接中修改）",
      ),
    );
  });
});

describe("SignInPage codes and availability", () => {
  it("the two scenes count down independently; 0 seconds gives 60", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    handler = (url) => (url.includes("/registered") ? ok({ registered: false }) : ok({ cooldownSeconds: 0 }));
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    render(<SignInPage onSignedIn={() => {}} />);
    await user.click(screen.getByRole("tab", { name: "验证码登录" }));
    await user.type(phoneBox(), "13800000001");
    await user.click(screen.getByRole("button", { name: "发送验证码" }));
    await screen.findByRole("button", { name: /^(60|59)s$/ });
    expect(screen.getByRole("status")).toHaveTextContent("验证码已发送，请留意短信或消息通知");
    await user.click(screen.getByRole("button", { name: "没有账号？注册" }));
    expect(screen.getByRole("button", { name: "发送验证码" })).toBeEnabled();
    await act(async () => {
      vi.advanceTimersByTime(5000);
    });
    await user.click(screen.getByRole("button", { name: "已有账号？登录" }));
    await user.click(screen.getByRole("tab", { name: "验证码登录" }));
    expect(screen.getByRole("button", { name: /^5[45]s$/ })).toBeDisabled();
  });

  it("an availability answer for a phone no longer typed is dropped", async () => {
    let release: (response: Response) => void = () => {};
    handler = (url) =>
      url.includes("13900000001")
        ? new Promise<Response>((resolve) => (release = resolve))
        : ok({ registered: false });
    const user = userEvent.setup();
    render(<SignInPage onSignedIn={() => {}} />);
    await user.click(screen.getByRole("button", { name: "没有账号？注册" }));
    await user.type(phoneBox(), "13900000001");
    await user.tab();
    expect(screen.getByLabelText("正在检查手机号")).toBeInTheDocument();
    await user.clear(phoneBox());
    await user.type(phoneBox(), "13900000002");
    await act(async () => release(ok({ registered: true })));
    expect(screen.queryByLabelText("手机号已注册")).not.toBeInTheDocument();
    expect(errorText()).toBe("");
  });

  it("a registered phone shows its mark and stops the code request", async () => {
    handler = (url) => (url.includes("/registered") ? ok({ registered: true }) : ok({}));
    const user = userEvent.setup();
    render(<SignInPage onSignedIn={() => {}} />);
    await user.click(screen.getByRole("button", { name: "没有账号？注册" }));
    await user.type(phoneBox(), "13800000001");
    await user.click(screen.getByRole("button", { name: "发送验证码" }));
    await waitFor(() => expect(errorText()).toBe("手机号已注册，可以直接切换到登录"));
    expect(screen.getByLabelText("手机号已注册")).toBeInTheDocument();
    expect(calls.some((call) => call.url === "/api/auth/captcha/send")).toBe(false);
  });
});

describe("SignInPage remembered accounts", () => {
  it("fills the form, lists accounts on focus and unticking forgets the phone", async () => {
    await saveRememberedAccounts([
      { phone: "13800000001", password: "first-pw", updatedAt: 2 },
      { phone: "13800000002", password: "second-pw", updatedAt: 1 },
    ]);
    const user = userEvent.setup();
    render(<SignInPage onSignedIn={() => {}} />);
    await waitFor(() => {
      expect(phoneBox()).toHaveValue("13800000001");
      expect(screen.getByPlaceholderText("请输入密码")).toHaveValue("first-pw");
    });
    expect(screen.getByRole("checkbox", { name: "记住密码" })).toBeChecked();
    await user.click(phoneBox());
    await user.click(screen.getByText("13800000002"));
    expect(phoneBox()).toHaveValue("13800000002");
    expect(screen.getByPlaceholderText("请输入密码")).toHaveValue("second-pw");
    await user.click(screen.getByRole("checkbox", { name: "记住密码" }));
    await waitFor(() => expect(localStorage.getItem("music.login.rememberedAccounts")).not.toContain("13800000002"));
  });
});

describe("SignInPage when answers and stores are slow", () => {
  function slowStore(failWrites = false) {
    const memory = createMemoryCredentialStore();
    const later = () => new Promise((resolve) => setTimeout(resolve, 5));
    return {
      async get(account: string) {
        await later();
        return memory.get(account);
      },
      async set(account: string, secret: string) {
        await later();
        if (failWrites) throw new Error("钥匙串不可用");
        return memory.set(account, secret);
      },
      async delete(account: string) {
        await later();
        return memory.delete(account);
      },
    };
  }

  afterEach(() => setAuthSpaceApplier(() => {}));

  it.each<[string, boolean, string]>([
    ["a working account store", false, ""],
    ["a failing account store", true, "已登录，但未能记住密码：钥匙串不可用"],
  ])("with %s the space is applied with the token, before the session counts as signed in", async (_case, failWrites, notice) => {
    setCredentialStore(slowStore(failWrites));
    const seenAtSignIn: unknown[] = [];
    let appliedSpace = 0;
    setAuthSpaceApplier((result) => (appliedSpace = result.spaceId));
    const stop = useSessionStore.subscribe((state, previous) => {
      if (state.isLoggedIn && !previous.isLoggedIn) seenAtSignIn.push([appliedSpace, getAccessToken()]);
    });
    const onSignedIn = vi.fn();
    const onNotice = vi.fn();
    const user = userEvent.setup();
    render(<SignInPage onSignedIn={onSignedIn} onNotice={onNotice} />);
    await user.type(phoneBox(), "13800000001");
    await user.type(screen.getByPlaceholderText("请输入密码"), "123456");
    await user.click(screen.getByRole("checkbox", { name: "记住密码" }));
    await user.click(submit("登录"));
    await waitFor(() => expect(onSignedIn).toHaveBeenCalledWith(auth));
    stop();
    expect(seenAtSignIn).toEqual([[4, "tok"]]);
    expect(useSessionStore.getState().isLoggedIn).toBe(true);
    if (notice) expect(onNotice).toHaveBeenCalledWith(notice);
    else expect(onNotice).not.toHaveBeenCalled();
  });

  it("two quick presses on 移除 leave neither removed account in the stored list", async () => {
    setCredentialStore(slowStore());
    await saveRememberedAccounts([
      { phone: "13800000001", password: "pw-one", updatedAt: 3 },
      { phone: "13800000002", password: "pw-two", updatedAt: 2 },
      { phone: "13800000003", password: "pw-three", updatedAt: 1 },
    ]);
    const user = userEvent.setup();
    render(<SignInPage />);
    await waitFor(() => expect(screen.getByPlaceholderText("请输入密码")).toHaveValue("pw-one"));
    await user.click(phoneBox());
    fireEvent.click(screen.getByRole("button", { name: "移除 13800000002" }));
    fireEvent.click(screen.getByRole("button", { name: "移除 13800000003" }));
    await waitFor(() => expect(screen.queryByRole("button", { name: "移除 13800000003" })).toBeNull());
    await act(() => new Promise((resolve) => setTimeout(resolve, 100)));
    const stored = JSON.parse(localStorage.getItem("music.login.rememberedAccounts") ?? "[]") as { phone: string }[];
    expect(stored.map((entry) => entry.phone)).toEqual(["13800000001"]);
    expect(await loadRememberedAccounts()).toEqual([{ phone: "13800000001", password: "pw-one", updatedAt: 3 }]);
  });
});
