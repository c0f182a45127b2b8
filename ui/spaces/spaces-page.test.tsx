import { beforeEach, describe, expect, it, vi } from "vitest";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { setBaseUrl, useSessionStore } from "../client";
import { SpacesPage } from "./spaces-page";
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

let calls: string[];

beforeEach(() => {
  calls = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit) => {
      const path = url.replace("http://svc", "");
      calls.push(`${init.method} ${path}`);
      const ok = (data: unknown) => new Response(JSON.stringify({ code: 200, data }));
      if (path === "/api/spaces") return ok([space(1, "家", "OWNER", 1), space(2, "乐队", "EDITOR")]);
      return ok(null);
    }),
  );
  setBaseUrl("http://svc");
  useSessionStore.getState().applyAuth({ accessToken: "t1", userId: 1, phone: "13800000000", spaceId: 1 });
  useSpaceStore.setState({ currentSpaceId: 1, currentSpaceName: "家", role: "OWNER", spaces: [] });
  useSpaceDetailStore.getState().clear();
});

function renderPage(onPageChange = vi.fn()) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <SpacesPage onPageChange={onPageChange} />
    </QueryClientProvider>,
  );
  return onPageChange;
}

describe("SpacesPage > space cards", () => {
  it.each([
    ["the hint 点击查看详情", (card: HTMLElement) => card.querySelector(".space-card-hint")!],
    ["the row of its buttons beside them", (card: HTMLElement) => card.querySelector(".space-card-actions")!],
    ["its figures", (card: HTMLElement) => card.querySelector(".space-card-figures")!],
  ])("a click on %s opens the space's detail", async (_name, part) => {
    const onPageChange = renderPage();
    const card = await screen.findByRole("article", { name: "乐队" });
    await userEvent.click(part(card) as HTMLElement);
    expect(onPageChange).toHaveBeenCalledWith("space-detail");
    expect(useSpaceDetailStore.getState().spaceId).toBe(2);
  });

  it.each([
    ["Enter", "{Enter}"],
    ["the space bar", " "],
  ])("the card's name is a button that opens the detail with %s", async (_name, key) => {
    const onPageChange = renderPage();
    const card = await screen.findByRole("article", { name: "乐队" });
    const open = Array.from(card.querySelectorAll("button")).find((button) => button.textContent === "乐队")!;
    open.focus();
    await userEvent.keyboard(key);
    expect(onPageChange).toHaveBeenCalledWith("space-detail");
    expect(useSpaceDetailStore.getState().spaceId).toBe(2);
  });

  it("the card's own buttons keep their actions and do not open the detail", async () => {
    const onPageChange = renderPage();
    const card = await screen.findByRole("article", { name: "乐队" });
    const makeDefault = Array.from(card.querySelectorAll("button")).find((button) => button.textContent === "设为默认")!;
    await userEvent.click(makeDefault);
    expect(onPageChange).not.toHaveBeenCalled();
    expect(calls.some((call) => call.startsWith("PUT") && call.includes("/default"))).toBe(true);
  });
});
