import { beforeEach, describe, expect, it, vi } from "vitest";
import { QueryClient } from "@tanstack/react-query";
import { SPACE_LIST_STALE_EVENT, setAccessToken, setBaseUrl, useSessionStore } from "../client";
import { useSpaceStore } from "../state";
import { installSessionReactions, roleRefresh, signOutReaction, spaceFallback } from "./session-reactions";
import { restoreShell, useShellStore } from "../state/shell-store";

type Listed = { spaceId: number; name: string; role?: string; isDefault?: number };

let fetchMock: ReturnType<typeof vi.fn>;
let spaces: Listed[] | "fail";

function envelope(data: unknown, code = 200, message = ""): Response {
  return new Response(JSON.stringify({ code, message, data }));
}

beforeEach(() => {
  spaces = [];
  fetchMock = vi.fn().mockImplementation(async (url: string, init: RequestInit) => {
    if (url.endsWith("/api/spaces") && init.method === "GET") {
      await new Promise((resolve) => setTimeout(resolve, 5));
      return spaces === "fail" ? new Response("", { status: 500, statusText: "x" }) : envelope(spaces);
    }
    const switched = /\/api\/spaces\/(\d+)\/switch$/.exec(url);
    if (switched) return envelope({ accessToken: `t${switched[1]}`, spaceId: Number(switched[1]), spaceName: `S${switched[1]}`, role: "EDITOR" });
    return envelope(null);
  });
  vi.stubGlobal("fetch", fetchMock);
  setBaseUrl("http://svc");
  useSessionStore.getState().applyAuth({ accessToken: "tok", userId: 1, phone: "13800000001", spaceId: 1 });
  useSpaceStore.setState({ currentSpaceId: 1, currentSpaceName: "S1", role: "OWNER", spaces: [] });
  restoreShell();
  useShellStore.getState().onPageChange("upload");
});

function listCalls(): number {
  return fetchMock.mock.calls.filter(([url, init]) => String(url).endsWith("/api/spaces") && (init as RequestInit).method === "GET").length;
}

describe("space fallback", () => {
  it.each<[string, Listed[], number, string]>([
    ["prefers another default space", [{ spaceId: 1, name: "S1", isDefault: 1 }, { spaceId: 2, name: "S2" }, { spaceId: 3, name: "S3", isDefault: 1 }], 3, "S3"],
    ["else the first other space", [{ spaceId: 1, name: "S1", isDefault: 1 }, { spaceId: 2, name: "S2" }], 2, "S2"],
  ])("%s", async (_case, list, target, name) => {
    spaces = list;
    await spaceFallback(new QueryClient());
    expect(useSpaceStore.getState().currentSpaceId).toBe(target);
    expect(useShellStore.getState()).toMatchObject({
      page: "spaces",
      back: [],
      forward: [],
      notice: `当前空间权限已变化，已切换到「${name}」。`,
    });
  });

  it("when only the current space is left it clears the cache and stays", async () => {
    spaces = [{ spaceId: 1, name: "S1" }];
    const client = new QueryClient();
    client.setQueryData(["enums", "genres"], []);
    await spaceFallback(client);
    expect(client.getQueryData(["enums", "genres"])).toBeUndefined();
    expect(useSpaceStore.getState().currentSpaceId).toBe(1);
    expect(useShellStore.getState()).toMatchObject({ page: "spaces", notice: "当前空间权限已变化，已切换到「S1」。" });
  });

  it.each<[string, Listed[] | "fail", string]>([
    ["an empty list signs out", [], "当前空间权限已变化，暂时没有可访问空间，请重新登录或联系空间所有者。"],
    ["a failed reload signs out", "fail", "当前空间权限已变化，刷新空间列表失败，请重新登录。"],
  ])("%s", async (_case, list, notice) => {
    spaces = list;
    await spaceFallback(new QueryClient());
    expect(useSessionStore.getState().isLoggedIn).toBe(false);
    expect(useShellStore.getState()).toMatchObject({ page: "library", back: [], forward: [], notice });
  });

  it("claims no switch when a later change took over before its answer came", async () => {
    spaces = [{ spaceId: 2, name: "S2" }];
    const listing = fetchMock.getMockImplementation() as (url: string, init: RequestInit) => Promise<Response>;
    let answerFallback!: () => void;
    fetchMock.mockImplementation(async (url: string, init: RequestInit) => {
      if (url.endsWith("/api/spaces/2/switch")) await new Promise<void>((resolve) => (answerFallback = resolve));
      return listing(url, init);
    });
    const client = new QueryClient();
    const fallback = spaceFallback(client);
    await vi.waitFor(() => expect(answerFallback).toBeDefined());
    await useSpaceStore.getState().switchSpace(3, client);
    answerFallback();
    await fallback;
    expect(useSpaceStore.getState().currentSpaceId).toBe(3);
    expect(useShellStore.getState().notice).toBe("");
    expect(useShellStore.getState().page).toBe("upload");
  });

  it("ten events in quick succession reload the space list once", async () => {
    spaces = [{ spaceId: 2, name: "S2" }];
    const client = new QueryClient();
    await Promise.all(Array.from({ length: 10 }, () => spaceFallback(client)));
    expect(listCalls()).toBe(1);
  });
});

describe("role refresh", () => {
  it.each<[string | undefined, string]>([
    ["VIEWER", "只读"],
    ["EDITOR", "可编辑"],
    ["ADMIN", "ADMIN"],
    [undefined, "-"],
  ])("role %s", async (role, label) => {
    spaces = [{ spaceId: 1, name: "S1", role }];
    await roleRefresh(new QueryClient());
    expect(useSpaceStore.getState().role).toBe(role ?? "");
    expect(useShellStore.getState().notice).toBe(`当前空间角色已更新为「${label}」。`);
  });

  it("a refusal while the role is unchanged refreshes it without announcing a change", async () => {
    useSpaceStore.setState({ role: "VIEWER" });
    spaces = [{ spaceId: 1, name: "S1", role: "VIEWER" }];
    const client = new QueryClient();
    client.setQueryData(["user-me", 1], { id: 1 });
    await roleRefresh(client);
    expect(useSpaceStore.getState().role).toBe("VIEWER");
    expect(client.getQueryState(["user-me", 1])?.isInvalidated).toBe(true);
    expect(useShellStore.getState().notice).toBe("");
  });

  it("does nothing when the current space is not listed, and one run at a time", async () => {
    spaces = [{ spaceId: 7, name: "S7", role: "VIEWER" }];
    await Promise.all([roleRefresh(new QueryClient()), roleRefresh(new QueryClient())]);
    expect(listCalls()).toBe(1);
    expect(useSpaceStore.getState().role).toBe("OWNER");
    expect(useShellStore.getState().notice).toBe("");
  });
});

describe("a refusal about another space", () => {
  it("leaves the current space and its cache alone and marks the space lists stale", () => {
    const client = new QueryClient();
    client.setQueryData(["space", "options", 1], []);
    client.setQueryData(["cloud", "songs", 1], { list: [], total: 0 });
    const remove = installSessionReactions(client);
    window.dispatchEvent(new CustomEvent(SPACE_LIST_STALE_EVENT, { detail: { path: "/api/spaces/5/activities" } }));
    remove();
    expect(client.getQueryState(["space", "options", 1])?.isInvalidated).toBe(true);
    expect(client.getQueryState(["cloud", "songs", 1])?.isInvalidated).toBe(false);
    expect(useSpaceStore.getState().currentSpaceId).toBe(1);
    expect(useShellStore.getState().notice).toBe("");
    expect(listCalls()).toBe(0);
  });
});

describe("sign-out reaction", () => {
  it("signs out, clears the cache and returns to library with empty stacks", () => {
    const client = new QueryClient();
    client.setQueryData(["enums", "genres"], []);
    useShellStore.getState().setNotice("旧提示");
    signOutReaction(client);
    expect(useSessionStore.getState().isLoggedIn).toBe(false);
    expect(client.getQueryCache().getAll()).toHaveLength(0);
    expect(useShellStore.getState()).toMatchObject({ page: "library", back: [], forward: [], notice: "" });
    setAccessToken("");
  });
});
