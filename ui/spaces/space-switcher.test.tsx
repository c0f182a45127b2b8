import { beforeEach, describe, expect, it, vi } from "vitest";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { QueryClientProvider } from "@tanstack/react-query";
import { SPACE_ROLE_STALE_EVENT, createQueryClient, setBaseUrl, useSessionStore } from "../client";
import { SpaceSwitcher } from "./space-switcher";
import { useSpaceStore } from "../state/space-store";

const calls: string[] = [];
const listed = [
  { spaceId: 1, name: "家", role: "OWNER", isDefault: 1 },
  { spaceId: 2, name: "", role: "VIEWER", isDefault: 0 },
];

beforeEach(() => {
  calls.length = 0;
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit) => {
      calls.push(`${init.method} ${url.replace("http://svc", "")}`);
      if (url.endsWith("/switch")) return new Response(JSON.stringify({ code: 200, data: { accessToken: "t2", spaceId: 2, spaceName: "", role: "VIEWER" } }));
      return new Response(JSON.stringify({ code: 200, data: listed }));
    }),
  );
  setBaseUrl("http://svc");
  useSessionStore.getState().applyAuth({ accessToken: "t1", userId: 1, phone: "13800000000", spaceId: 1 });
  useSpaceStore.setState({ currentSpaceId: 1, currentSpaceName: "我的家", role: "OWNER", spaces: [] });
});

function renderSwitcher() {
  render(
    <QueryClientProvider client={createQueryClient()}>
      <SpaceSwitcher onManage={() => {}} />
    </QueryClientProvider>,
  );
}

describe("SpaceSwitcher", () => {
  it("lists the spaces with the current name first and 未命名空间 for an empty name", async () => {
    renderSwitcher();
    const box = screen.getByRole("combobox", { name: "切换空间" });
    await waitFor(() => expect(box).toBeEnabled());
    expect(box).toHaveTextContent("我的家");
    await userEvent.click(box);
    expect(screen.getAllByRole("option").map((option) => option.textContent)).toEqual(["我的家", "未命名空间"]);
    expect(screen.getByText("所有者")).toBeInTheDocument();
    expect(screen.getByText("默认")).toBeInTheDocument();
  });

  it("choosing the current space again sends nothing; another space switches", async () => {
    renderSwitcher();
    const box = screen.getByRole("combobox", { name: "切换空间" });
    await waitFor(() => expect(box).toBeEnabled());
    await userEvent.click(box);
    await userEvent.click(screen.getByRole("option", { name: "我的家" }));
    expect(calls.filter((call) => call.includes("/switch"))).toEqual([]);
    await userEvent.click(box);
    await userEvent.click(screen.getByRole("option", { name: "未命名空间" }));
    await waitFor(() => expect(useSpaceStore.getState().currentSpaceId).toBe(2));
    expect(calls).toContain("POST /api/spaces/2/switch");
    expect(await screen.findByText("只读")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "设默认" })).toBeInTheDocument();
  });

  it("is disabled while a switch runs, so a second choice cannot race the first", async () => {
    let answer!: (response: Response) => void;
    const fetchMock = vi.mocked(fetch);
    const listing = fetchMock.getMockImplementation()!;
    fetchMock.mockImplementation(async (url, init) => {
      if (String(url).endsWith("/switch")) return new Promise<Response>((resolve) => (answer = resolve));
      return listing(url, init);
    });
    renderSwitcher();
    const box = screen.getByRole("combobox", { name: "切换空间" });
    await waitFor(() => expect(box).toBeEnabled());
    await userEvent.click(box);
    await userEvent.click(screen.getByRole("option", { name: "未命名空间" }));
    await waitFor(() => expect(box).toBeDisabled());
    answer(new Response(JSON.stringify({ code: 200, data: { accessToken: "t2", spaceId: 2, spaceName: "", role: "VIEWER" } })));
    await waitFor(() => expect(box).toBeEnabled());
    expect(useSpaceStore.getState().currentSpaceId).toBe(2);
    expect(fetchMock.mock.calls.filter(([url]) => String(url).endsWith("/switch"))).toHaveLength(1);
  });

  it("arrow keys only move the highlight; Enter chooses, Escape leaves the space as it is", async () => {
    renderSwitcher();
    const box = screen.getByRole("combobox", { name: "切换空间" });
    await waitFor(() => expect(box).toBeEnabled());
    box.focus();
    await userEvent.keyboard("{ArrowDown}");
    expect(box).toHaveAttribute("aria-expanded", "true");
    await userEvent.keyboard("{ArrowDown}");
    expect(box).toHaveAttribute("aria-expanded", "true");
    expect(screen.getByRole("option", { name: "未命名空间" })).toHaveClass("is-highlighted");
    await userEvent.keyboard("{Escape}");
    expect(box).toHaveAttribute("aria-expanded", "false");
    expect(calls.filter((call) => call.includes("/switch"))).toEqual([]);
    expect(useSpaceStore.getState().currentSpaceId).toBe(1);

    await userEvent.keyboard("{ArrowDown}{ArrowDown}{Enter}");
    await waitFor(() => expect(useSpaceStore.getState().currentSpaceId).toBe(2));
    expect(calls.filter((call) => call.includes("/switch"))).toEqual(["POST /api/spaces/2/switch"]);
  });

  it("a refreshed list that shows another role for the current space starts the role refresh", async () => {
    useSpaceStore.setState({ role: "VIEWER" });
    const stale = vi.fn();
    window.addEventListener(SPACE_ROLE_STALE_EVENT, stale);
    renderSwitcher();
    const refresh = screen.getByRole("button", { name: "刷新空间列表" });
    await waitFor(() => expect(refresh).toBeEnabled());
    await waitFor(() => expect(screen.getByRole("combobox", { name: "切换空间" })).toBeEnabled());
    expect(stale).not.toHaveBeenCalled();
    await userEvent.click(refresh);
    await waitFor(() => expect(stale).toHaveBeenCalledTimes(1));
    window.removeEventListener(SPACE_ROLE_STALE_EVENT, stale);
  });
});
