import { beforeEach, describe, expect, it, vi } from "vitest";
import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { setBaseUrl, useSessionStore } from "../client";
import { SpaceDetailPage } from "./space-detail-page";
import { useSpaceDetailStore } from "../state/space-detail-store";
import { useSpaceStore } from "../state/space-store";

const space = (spaceId: number, name: string, role: string, isDefault = 0) => ({
  spaceId,
  name,
  role,
  isDefault,
  coverUrl: "",
  storageLimit: 5 * 1073741824,
  storageUsed: 1024,
  storageLimitFormatted: "5 GB",
  storageUsedFormatted: "1 KB",
  usagePercent: 0,
  songCount: 2,
});
const members = [
  { userId: 1, nickname: "演示用户", phone: "13800000000", role: "OWNER" },
  { userId: 2, nickname: "", phone: "13911110001", role: "VIEWER" },
];
const activities = Array.from({ length: 30 }, (_, index) => ({ id: index + 1, title: `动态${index + 1}`, createTime: "2026-12-15T10:00:00" }));

let calls: string[];
let roleAnswer: Response;

beforeEach(() => {
  calls = [];
  roleAnswer = new Response(JSON.stringify({ code: 200, data: null }));
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit) => {
      const path = url.replace("http://svc", "");
      calls.push(`${init.method} ${path}`);
      const ok = (data: unknown) => new Response(JSON.stringify({ code: 200, data }));
      if (path === "/api/spaces") return ok([space(1, "家", "OWNER", 1), space(2, "乐队", "EDITOR")]);
      if (path.includes("/members/") && init.method === "PUT") return roleAnswer;
      if (path.endsWith("/members")) return ok(members);
      if (path.includes("/activities")) return ok(activities);
      if (path.startsWith("/api/stats")) return ok({ songCount: 2 });
      if (path.startsWith("/api/songs")) return ok({ list: [], total: 0 });
      return ok([]);
    }),
  );
  setBaseUrl("http://svc");
  useSessionStore.getState().applyAuth({ accessToken: "t1", userId: 1, phone: "13800000000", spaceId: 1 });
  useSpaceStore.setState({ currentSpaceId: 1, currentSpaceName: "家", role: "OWNER", spaces: [] });
});

function renderPage(detailId: number) {
  useSpaceDetailStore.getState().openSpace(detailId);
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <SpaceDetailPage onPageChange={() => {}} />
    </QueryClientProvider>,
  );
  return client;
}

describe("SpaceDetailPage", { timeout: 20_000 }, () => {
  it("a member of another space sees none of the owner's controls and no statistics are asked for", async () => {
    const user = userEvent.setup();
    renderPage(2);
    await screen.findByRole("heading", { name: "乐队" });
    expect(await screen.findByText("切换到此空间后查看最近上传")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "退出空间" })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "编辑空间资料" })).toBeNull();
    expect(screen.queryByRole("button", { name: "调整容量" })).toBeNull();

    await user.click(screen.getByRole("button", { name: "成员" }));
    await screen.findByText("13911110001");
    expect(screen.queryByRole("combobox", { name: /空间权限/ })).toBeNull();
    expect(screen.queryByRole("button", { name: "移除成员" })).toBeNull();
    expect(screen.queryByRole("button", { name: "转让" })).toBeNull();
    await user.click(screen.getByRole("group", { name: "成员管理" }).querySelectorAll("button")[1]);
    expect(screen.getByText("只有空间所有者可以管理邀请码。")).toBeInTheDocument();
    expect(calls.filter((call) => call.includes("/api/stats") || call.includes("/api/songs") || call.includes("/invitations"))).toEqual([]);
  });

  it("an owner asks for one activity more than shown; exactly 30 show the end line", async () => {
    const user = userEvent.setup();
    renderPage(1);
    await user.click(await screen.findByRole("button", { name: "动态" }));
    expect(await screen.findByText("已经看到当前筛选下的全部动态")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "加载更多动态" })).toBeNull();
    expect(calls.some((call) => call.startsWith("GET /api/spaces/1/activities?limit=31"))).toBe(true);
  });

  it("a refusal of the service reaches the error line in its own words", async () => {
    roleAnswer = new Response(JSON.stringify({ code: 403, message: "只有空间所有者可以调整成员权限" }), { status: 403 });
    const user = userEvent.setup();
    renderPage(1);
    await user.click(await screen.findByRole("button", { name: "成员" }));
    await user.click(await screen.findByRole("combobox", { name: "调整 13911110001 的空间权限" }));
    await user.click(screen.getByRole("option", { name: "可编辑" }));
    await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent("只有空间所有者可以调整成员权限"));
  });

  it("the owner's invitation card speaks to the owner, not about the dialog", async () => {
    const user = userEvent.setup();
    renderPage(1);
    await user.click(await screen.findByRole("button", { name: "成员" }));
    await screen.findByText("13911110001");
    await user.click(screen.getByRole("group", { name: "成员管理" }).querySelectorAll("button")[1]);
    const card = (await screen.findByRole("heading", { name: "邀请成员" })).closest("div")!;
    expect(card).toHaveTextContent("生成邀请码发给新成员");
    expect(card).not.toHaveTextContent("弹窗");
  });

  it("a poll of the activities leaves 加载更多动态 as it is; only the user's own load says 加载中...", async () => {
    const many = Array.from({ length: 70 }, (_, index) => ({ id: index + 1, title: `动态${index + 1}`, createTime: "2026-12-15T10:00:00" }));
    const answer = (data: unknown) => new Response(JSON.stringify({ code: 200, data }));
    const others = globalThis.fetch;
    let held: Promise<void> | null = null;
    let release: () => void = () => undefined;
    vi.stubGlobal(
      "fetch",
      vi.fn(async (url: string, init: RequestInit) => {
        if (!url.includes("/activities")) return others(url, init);
        if (held) await held;
        return answer(many);
      }),
    );
    const hold = () => (held = new Promise<void>((resolve) => (release = resolve)));
    const user = userEvent.setup();
    const client = renderPage(1);
    await user.click(await screen.findByRole("button", { name: "动态" }));
    const more = await screen.findByRole("button", { name: "加载更多动态" });

    hold();
    await act(async () => void client.invalidateQueries({ queryKey: ["space", "activities"] }));
    await waitFor(() => expect(client.isFetching({ queryKey: ["space", "activities"] })).toBeGreaterThan(0));
    expect(more).toHaveTextContent("加载更多动态");
    expect(more).toBeEnabled();
    await act(async () => release());

    hold();
    await user.click(more);
    expect(await screen.findByRole("button", { name: "加载中..." })).toBeDisabled();
    await act(async () => release());
    expect(await screen.findByRole("button", { name: "加载更多动态" })).toBeEnabled();
  });
});
