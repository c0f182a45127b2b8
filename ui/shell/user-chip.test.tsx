import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useSessionStore } from "../client";
import { useRunningDownloads } from "../state";
import { useUploadStore } from "../upload";
import { runningWork, UserChip } from "./user-chip";

function renderChip() {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <UserChip onPageChange={vi.fn()} />
    </QueryClientProvider>,
  );
}

function openMenuAndSignOut() {
  fireEvent.click(screen.getByTitle("用户中心"));
  fireEvent.click(screen.getByRole("menuitem", { name: "退出登录" }));
}

beforeEach(() => {
  vi.stubGlobal("fetch", vi.fn(async () => new Response(JSON.stringify({ code: 200, data: { nickname: "小林" } }))));
  useSessionStore.getState().applyAuth({ accessToken: "t1", userId: 1, phone: "13800000000", spaceId: 1 });
  useUploadStore.setState({ running: false });
  useRunningDownloads.setState({ count: 0 });
});

describe("runningWork", () => {
  it.each([
    [false, false, ""],
    [true, false, "上传"],
    [false, true, "下载"],
    [true, true, "上传和下载"],
  ])("uploading %s, downloading %s: %j", (uploading, downloading, text) => {
    expect(runningWork(uploading, downloading)).toBe(text);
  });
});

describe("UserChip > 退出登录", () => {
  it("signs out at once when nothing runs", () => {
    renderChip();
    openMenuAndSignOut();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(useSessionStore.getState().isLoggedIn).toBe(false);
  });

  it.each([
    ["an upload", () => useUploadStore.setState({ running: true }), "还有上传正在进行"],
    ["a download", () => useRunningDownloads.getState().begin(), "还有下载正在进行"],
  ])("asks first while %s runs; 取消 keeps the session", (_name, start, text) => {
    act(start);
    renderChip();
    openMenuAndSignOut();
    const dialog = screen.getByRole("dialog", { name: "退出登录" });
    expect(dialog).toHaveTextContent(text);
    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(useSessionStore.getState().isLoggedIn).toBe(true);
    openMenuAndSignOut();
    fireEvent.click(screen.getByRole("dialog").querySelector("button.danger")!);
    expect(useSessionStore.getState().isLoggedIn).toBe(false);
  });
});
