import { beforeEach, describe, expect, it, vi } from "vitest";
import { QueryClient } from "@tanstack/react-query";
import { getAccessToken, setAccessToken, setBaseUrl, useSessionStore } from "../client";
import type { Space } from "./space-records";
import { onSpaceChange, useSpaceStore, type SpaceChange } from "./space-store";

const space = (spaceId: number, isDefault = 0): Space => ({
  spaceId,
  name: `空间${spaceId}`,
  role: "EDITOR",
  isDefault,
  coverUrl: "",
  storageLimit: 0,
  storageUsed: 0,
  storageLimitFormatted: "0 B",
  storageUsedFormatted: "0 B",
  usagePercent: 0,
  songCount: 0,
});

let fetchMock: ReturnType<typeof vi.fn>;

beforeEach(() => {
  fetchMock = vi.fn();
  vi.stubGlobal("fetch", fetchMock);
  setBaseUrl("http://svc");
  setAccessToken("old-token");
  useSpaceStore.setState({ currentSpaceId: 0, currentSpaceName: "", role: "OWNER", spaces: [] });
});

describe("SpaceStore", () => {
  it.each<[Record<string, string>, { currentSpaceId: number; currentSpaceName: string; role: string }]>([
    [{}, { currentSpaceId: 0, currentSpaceName: "", role: "OWNER" }],
    [{ "music.spaceId": "3", "music.spaceName": "家", "music.spaceRole": "VIEWER" }, { currentSpaceId: 3, currentSpaceName: "家", role: "VIEWER" }],
    [{ "music.spaceId": "x", "music.spaceRole": "" }, { currentSpaceId: 0, currentSpaceName: "", role: "" }],
  ])("restore %j", (stored, expected) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    useSpaceStore.getState().restore();
    expect(useSpaceStore.getState()).toMatchObject(expected);
  });

  it("a sign-in answer without a role stores OWNER and announces the change", () => {
    const seen: SpaceChange["kind"][] = [];
    const stop = onSpaceChange((change) => seen.push(change.kind));
    useSpaceStore.getState().applyAuthSpace({ spaceId: 5, spaceName: "团队" });
    stop();
    expect(useSpaceStore.getState()).toMatchObject({ currentSpaceId: 5, currentSpaceName: "团队", role: "OWNER" });
    expect(localStorage.getItem("music.spaceRole")).toBe("OWNER");
    expect(seen).toEqual(["signed-in"]);
  });

  it.each<[string, (client: QueryClient) => Promise<unknown> | void, SpaceChange["kind"], string, number]>([
    ["a switch", (client) => useSpaceStore.getState().switchSpace(9, client), "switched", "new-token", 9],
    ["a clear", (client) => useSpaceStore.getState().clearCurrentSpace(client), "cleared", "old-token", 0],
  ])("%s is announced with its query cache once token, keys and state are in place", async (_case, run, kind, token, id) => {
    fetchMock.mockResolvedValue(new Response(JSON.stringify({ code: 200, data: { accessToken: "new-token", spaceId: 9, spaceName: "乐队" } })));
    const client = new QueryClient();
    const seen: unknown[] = [];
    const stop = onSpaceChange((change) =>
      seen.push([change.kind, "client" in change && change.client === client, getAccessToken(), localStorage.getItem("music.spaceId"), useSpaceStore.getState().currentSpaceId]),
    );
    await run(client);
    stop();
    expect(seen).toEqual([[kind, true, token, id ? String(id) : null, id]]);
  });

  it.each<[string, number[]]>([
    ["the earlier answer arrives last", [1, 0]],
    ["the answers arrive in order", [0, 1]],
  ])("of two overlapping switches the later choice wins when %s", async (_case, answerOrder) => {
    const answers: ((response: Response) => void)[] = [];
    fetchMock.mockImplementation(() => new Promise<Response>((resolve) => answers.push(resolve)));
    const client = new QueryClient();
    const seen: number[] = [];
    const stop = onSpaceChange(() => seen.push(useSpaceStore.getState().currentSpaceId));
    const first = useSpaceStore.getState().switchSpace(7, client);
    const second = useSpaceStore.getState().switchSpace(8, client);
    const switched = (id: number) =>
      new Response(JSON.stringify({ code: 200, data: { accessToken: `token-${id}`, spaceId: id, spaceName: `空间${id}` } }));
    for (const index of answerOrder) {
      answers[index](switched(index === 0 ? 7 : 8));
      await (index === 0 ? first : second);
    }
    stop();
    expect(useSpaceStore.getState().currentSpaceId).toBe(8);
    expect(getAccessToken()).toBe("token-8");
    expect(localStorage.getItem("music.spaceId")).toBe("8");
    expect(seen.at(-1)).toBe(8);
  });

  it("signing out ends a switch in flight: its late answer installs no token and writes no space", async () => {
    let answer!: (response: Response) => void;
    fetchMock.mockImplementation(() => new Promise<Response>((resolve) => (answer = resolve)));
    useSessionStore.getState().applyAuth({ accessToken: "session-token", userId: 4, phone: "13800000004", spaceId: 2, spaceName: "旧" });
    const seen = vi.fn();
    const stop = onSpaceChange(seen);
    const switching = useSpaceStore.getState().switchSpace(9, new QueryClient());
    useSessionStore.getState().logout();
    answer(new Response(JSON.stringify({ code: 200, data: { accessToken: "late-token", spaceId: 9, spaceName: "乐队" } })));
    await expect(switching).resolves.toBe(false);
    stop();
    expect(getAccessToken()).toBe("");
    expect(localStorage.getItem("music.accessToken")).toBeNull();
    expect(localStorage.getItem("music.spaceName")).not.toBe("乐队");
    expect(useSpaceStore.getState().currentSpaceId).not.toBe(9);
    expect(seen).not.toHaveBeenCalled();
  });

  it("a failed switch announces nothing", async () => {
    fetchMock.mockResolvedValue(new Response(JSON.stringify({ code: 403, message: "无权" })));
    const seen = vi.fn();
    const stop = onSpaceChange(seen);
    await expect(useSpaceStore.getState().switchSpace(9, new QueryClient())).rejects.toThrow("无权");
    stop();
    expect(seen).not.toHaveBeenCalled();
  });

  it("switching installs the new token and stores an empty role when absent", async () => {
    fetchMock.mockResolvedValue(
      new Response(JSON.stringify({ code: 200, data: { accessToken: "new-token", spaceId: 9, spaceName: "乐队" } })),
    );
    const client = new QueryClient();
    client.setQueryData(["cloud", "songs", 1, ""], { list: [], total: 0 });
    client.setQueryData(["enums", "genres"], []);
    client.setQueryData(["user-profile", 1], {});
    await useSpaceStore.getState().switchSpace(9, client);
    expect(fetchMock.mock.calls[0][0]).toBe("http://svc/api/spaces/9/switch");
    expect(getAccessToken()).toBe("new-token");
    expect(localStorage.getItem("music.accessToken")).toBe("new-token");
    expect(useSpaceStore.getState()).toMatchObject({ currentSpaceId: 9, currentSpaceName: "乐队", role: "" });
  });

  it("a failed switch changes nothing", async () => {
    fetchMock.mockResolvedValue(new Response(JSON.stringify({ code: 403, message: "无权" })));
    useSpaceStore.setState({ currentSpaceId: 2, currentSpaceName: "旧", role: "OWNER" });
    await expect(useSpaceStore.getState().switchSpace(9, new QueryClient())).rejects.toThrow("无权");
    expect(getAccessToken()).toBe("old-token");
    expect(useSpaceStore.getState().currentSpaceId).toBe(2);
  });

  it("updateDefaultSpace leaves exactly one default", () => {
    useSpaceStore.setState({ spaces: [space(1, 1), space(2), space(3)] });
    useSpaceStore.getState().updateDefaultSpace(3);
    expect(useSpaceStore.getState().spaces.map((item) => item.isDefault)).toEqual([0, 0, 1]);
  });

  it("clearCurrentSpace removes the keys", () => {
    useSpaceStore.getState().applyAuthSpace({ spaceId: 5, spaceName: "团队", role: "EDITOR" });
    useSpaceStore.getState().clearCurrentSpace(new QueryClient());
    expect(localStorage.getItem("music.spaceId")).toBeNull();
    expect(useSpaceStore.getState()).toMatchObject({ currentSpaceId: 0, currentSpaceName: "", role: "", spaces: [] });
  });

  it("renaming keeps the listed name when empty", () => {
    useSpaceStore.setState({ currentSpaceId: 1, spaces: [space(1)] });
    useSpaceStore.getState().updateCurrentSpaceName("新名");
    expect(useSpaceStore.getState().spaces[0].name).toBe("新名");
    useSpaceStore.getState().updateCurrentSpaceName("");
    expect(useSpaceStore.getState().spaces[0].name).toBe("新名");
  });
});
