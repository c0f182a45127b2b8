import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { QueryClientProvider } from "@tanstack/react-query";
import { createQueryClient, setAccessToken, setBaseUrl, useSessionStore } from "../client";
import { onBeforeQuit } from "../host";
import { useSpaceStore } from "../state";
import { PageContent } from "./page-content";
import { restoreShell, useShellStore } from "../state/shell-store";
import { Sidebar } from "../shell/sidebar";
import { TopBar } from "../shell/top-bar";

vi.mock("../library", () => ({ LibraryPage: () => <h1>云端音乐库</h1> }));

function signedOut() {
  setAccessToken("");
  useSessionStore.setState({ accessToken: "", isLoggedIn: false });
}

beforeEach(() => {
  vi.stubGlobal(
    "fetch",
    vi.fn(async () => new Response(JSON.stringify({ code: 200, message: "", data: [] }))),
  );
  setBaseUrl("http://svc");
  signedOut();
  restoreShell();
  useSpaceStore.setState({ currentSpaceId: 1, currentSpaceName: "家", role: "OWNER", spaces: [] });
});

afterEach(() => {
  delete window.__SONWICK_DESKTOP__;
  delete window.__SONWICK_IPC__;
});

function Content() {
  const page = useShellStore((state) => state.page);
  return <PageContent page={page} onPageChange={useShellStore.getState().onPageChange} />;
}

function renderWithCache(node: React.ReactNode) {
  return render(<QueryClientProvider client={createQueryClient()}>{node}</QueryClientProvider>);
}

describe("sign-in gating", () => {
  it("signed out on settings shows settings; library asks to sign in, and shows after signing in", async () => {
    useShellStore.getState().onPageChange("settings");
    renderWithCache(<Content />);
    expect(screen.getByRole("heading", { name: "系统设置" })).toBeInTheDocument();
    act(() => useShellStore.getState().onPageChange("library"));
    expect(await screen.findByRole("heading", { name: "登录Sonwick" })).toBeInTheDocument();
    act(() => useSessionStore.getState().applyAuth({ accessToken: "t", userId: 1, phone: "13800000001", spaceId: 1 }));
    expect(await screen.findByRole("heading", { name: "云端音乐库" })).toBeInTheDocument();
    expect(useShellStore.getState().page).toBe("library");
  });

  it.each(["local-downloads", "skins", "settings"] as const)("%s shows without a session", (page) => {
    useShellStore.getState().onPageChange(page);
    renderWithCache(<Content />);
    expect(screen.queryByRole("heading", { name: "登录Sonwick" })).not.toBeInTheDocument();
  });
});

describe("sidebar", () => {
  function renderSidebar(collapsed = false) {
    const onPageChange = vi.fn();
    renderWithCache(
      <Sidebar page="playlist-detail" collapsed={collapsed} theme="light" onPageChange={onPageChange} onToggleCollapsed={() => {}} />,
    );
    return onPageChange;
  }

  it("lights the entry of the page, disables upload for viewers and titles the skins button", () => {
    useSpaceStore.setState({ role: "VIEWER" });
    renderSidebar();
    expect(screen.getByRole("button", { name: "我的音乐" })).toHaveAttribute("aria-current", "page");
    const upload = screen.getByRole("button", { name: "上传与整理" });
    expect(upload).toBeDisabled();
    expect(upload).toHaveAttribute("title", "当前空间为只读权限，不能上传与整理");
    expect(screen.getByRole("button", { name: "皮肤管理" })).toHaveAttribute("title", "皮肤管理（当前：浅色清爽）");
    expect(screen.getByRole("button", { name: "收起侧栏" })).toHaveAttribute("title", "收起侧栏");
    // Its label is shown: no tooltip to cover the collapse toggle below it.
    expect(screen.getByRole("button", { name: "设置" })).not.toHaveAttribute("title");
  });

  it("the settings button stores the server tab, raises the tab event and navigates", async () => {
    const onPageChange = renderSidebar();
    const tabs: unknown[] = [];
    const listener = (event: Event) => tabs.push((event as CustomEvent).detail);
    window.addEventListener("music-settings-tab", listener);
    await userEvent.click(screen.getByRole("button", { name: "设置" }));
    window.removeEventListener("music-settings-tab", listener);
    expect(localStorage.getItem("music.settings.activeTab")).toBe("server");
    expect(tabs).toEqual(["server"]);
    expect(onPageChange).toHaveBeenCalledWith("settings");
  });

  it("collapsed: entries are titled, the space button opens spaces and the toggle reads 展开", async () => {
    const onPageChange = renderSidebar(true);
    expect(screen.getByTitle("云端音乐库")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "展开" })).toHaveAttribute("title", "展开侧栏");
    expect(screen.getByTitle("设置")).toBeInTheDocument();
    await userEvent.click(screen.getByTitle("空间"));
    expect(onPageChange).toHaveBeenCalledWith("spaces");
    expect(screen.queryByRole("combobox", { name: "切换空间" })).not.toBeInTheDocument();
  });

  it("signed out, the switcher offers only 未登录 and is disabled", () => {
    renderSidebar();
    const switcher = screen.getByRole("combobox", { name: "切换空间" });
    expect(switcher).toBeDisabled();
    expect(switcher).toHaveTextContent("未登录");
  });
});

describe("top bar close button", () => {
  function desktop(invoke: (command: string, args: Record<string, unknown>) => Promise<unknown>) {
    window.__SONWICK_DESKTOP__ = true;
    window.__SONWICK_IPC__ = {
      label: "main",
      invoke,
      listen: () => () => {},
      onCloseRequested: () => () => {},
    };
  }

  /** Runs inside a stub desktop host that records every command; other commands than the fullscreen query fail when asked. */
  function recordingDesktop(failing = false): string[] {
    const calls: string[] = [];
    desktop(async (command) => {
      calls.push(command);
      if (command === "window:is_fullscreen") return false;
      if (failing) throw "失败";
      return null;
    });
    return calls;
  }

  function renderTopBar() {
    renderWithCache(
      <TopBar canGoBack={false} canGoForward onGoBack={() => {}} onGoForward={() => {}} onPageChange={() => {}} />,
    );
  }

  it("history buttons follow their stacks", () => {
    renderTopBar();
    expect(screen.getByRole("button", { name: "后退" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "前进" })).toBeEnabled();
  });

  it.each<[string | null, string[]]>([
    ["quit", ["quit_app"]],
    ["minimize", ["window:minimize"]],
  ])("remembered %s acts at once", async (stored, expected) => {
    const calls = recordingDesktop();
    if (stored) localStorage.setItem("music.closeBehavior", stored);
    renderTopBar();
    await userEvent.click(screen.getByRole("button", { name: "关闭" }));
    await waitFor(() => expect(calls.filter((call) => call !== "window:is_fullscreen")).toEqual(expected));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it.each<[boolean, string[]]>([
    [true, ["tray_available", "window:hide"]],
    [false, ["tray_available", "window:minimize"]],
  ])("remembered 最小化到托盘 with a tray shown: %s hides to it, else minimises", async (trayShown, expected) => {
    const calls: string[] = [];
    desktop(async (command) => {
      calls.push(command);
      if (command === "window:is_fullscreen") return false;
      if (command === "tray_available") return trayShown;
      return null;
    });
    localStorage.setItem("music.closeBehavior", "tray");
    renderTopBar();
    await userEvent.click(screen.getByRole("button", { name: "关闭" }));
    await waitFor(() => expect(calls.filter((call) => call !== "window:is_fullscreen")).toEqual(expected));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it.each<[string | null]>([[null], ["ask"], ["whatever"]])("with %j the dialog asks; a remembered choice is stored", async (stored) => {
    const calls = recordingDesktop();
    if (stored) localStorage.setItem("music.closeBehavior", stored);
    renderTopBar();
    await userEvent.click(screen.getByRole("button", { name: "关闭" }));
    const dialog = screen.getByRole("dialog", { name: "关闭窗口" });
    expect(dialog).toHaveTextContent("选择关闭按钮的默认行为，之后也可以在设置里调整。");
    expect(screen.getByRole("checkbox", { name: "记住我的选择" })).not.toBeChecked();
    await userEvent.click(screen.getByRole("checkbox", { name: "记住我的选择" }));
    await userEvent.click(screen.getByRole("button", { name: /最小化到任务栏/ }));
    expect(localStorage.getItem("music.closeBehavior")).toBe("minimize");
    await waitFor(() => expect(calls).toContain("window:minimize"));
  });

  it("quitting writes what the stores still have to write before the host is asked to quit", async () => {
    const calls = recordingDesktop();
    let release = () => {};
    const stop = onBeforeQuit(
      () =>
        new Promise<void>((done) => {
          calls.push("flush");
          release = done;
        }),
    );
    try {
      localStorage.setItem("music.closeBehavior", "quit");
      renderTopBar();
      await userEvent.click(screen.getByRole("button", { name: "关闭" }));
      await waitFor(() => expect(calls).toContain("flush"));
      expect(calls).not.toContain("quit_app");
      release();
      await waitFor(() => expect(calls.filter((call) => call !== "window:is_fullscreen")).toEqual(["flush", "quit_app"]));
    } finally {
      stop();
    }
  });

  it("a failed quit closes the window instead and logs both failures", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const calls = recordingDesktop(true);
    localStorage.setItem("music.closeBehavior", "quit");
    renderTopBar();
    await userEvent.click(screen.getByRole("button", { name: "关闭" }));
    await waitFor(() => expect(calls).toEqual(["window:is_fullscreen", "quit_app", "window:close"]));
    expect(errors.mock.calls.map((call) => call[0])).toEqual(["退出应用失败，尝试关闭当前窗口", "关闭窗口失败"]);
  });

  it("the fullscreen toggle follows the result", async () => {
    recordingDesktop();
    renderTopBar();
    await userEvent.click(await screen.findByRole("button", { name: "全屏" }));
    expect(await screen.findByRole("button", { name: "退出全屏" })).toBeInTheDocument();
  });

  it.each<[string, (bar: HTMLElement) => HTMLElement, "press" | "double press" | "double click", string[]]>([
    ["a press on the bar drags", (bar) => bar, "press", ["window:start_dragging"]],
    ["the second press of a double click does not drag", (bar) => bar, "double press", []],
    ["a press on a window control does not drag", () => screen.getByRole("button", { name: "最小化" }), "press", []],
    ["a press on a disabled history button does not drag", () => screen.getByRole("button", { name: "后退" }), "press", []],
    ["a double click on the bar toggles maximise once", (bar) => bar, "double click", ["window:toggle_maximize"]],
    ["the history area keeps its double clicks", (bar) => bar.querySelector<HTMLElement>(".history-buttons")!, "double click", []],
    ["the search area keeps its double clicks", (bar) => bar.querySelector<HTMLElement>(".top-search")!, "double click", []],
    ["the action area keeps its double clicks", (bar) => bar.querySelector<HTMLElement>(".top-actions")!, "double click", []],
  ])("%s", async (_case, pick, gesture, expected) => {
    const calls = recordingDesktop();
    renderTopBar();
    await waitFor(() => expect(calls).toContain("window:is_fullscreen"));
    const target = pick(screen.getByRole("banner"));
    if (gesture === "press") fireEvent.mouseDown(target, { button: 0, detail: 1 });
    else if (gesture === "double press") fireEvent.mouseDown(target, { button: 0, detail: 2 });
    else fireEvent.doubleClick(target);
    await waitFor(() => expect(calls.filter((call) => call !== "window:is_fullscreen")).toEqual(expected));
  });

  it("presses in the close dialog neither drag nor maximise the window", async () => {
    const calls = recordingDesktop();
    renderTopBar();
    await userEvent.click(screen.getByRole("button", { name: "关闭" }));
    const dialog = screen.getByRole("dialog", { name: "关闭窗口" });
    fireEvent.mouseDown(dialog, { button: 0, detail: 1 });
    fireEvent.doubleClick(dialog);
    fireEvent.mouseDown(dialog.parentElement!, { button: 0, detail: 1 });
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(calls.filter((call) => call !== "window:is_fullscreen")).toEqual([]);
  });

  it("outside the desktop host there are no window controls", () => {
    renderTopBar();
    expect(screen.queryByRole("button", { name: "关闭" })).not.toBeInTheDocument();
  });
});
