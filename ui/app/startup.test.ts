import { afterEach, describe, expect, it, vi } from "vitest";
import { createStore, entries, keys } from "idb-keyval";
import { getBaseUrl, setBaseUrl, useSessionStore } from "../client";
import { useSpaceStore } from "../state";
import { startMainApplication, type MainApplication } from "./startup";

const store = createStore("music-query-cache", "clients");
const songs = { list: [{ id: 1, title: "晴天" }], total: 1 };
let app: MainApplication | undefined;

afterEach(() => {
  app?.dispose();
  app?.queryClient.clear();
  app = undefined;
  vi.unstubAllGlobals();
});

/** The areas of the answers stored for a service address, user and space. */
async function storedAreas(scope: string): Promise<unknown[]> {
  const stored = await entries<string, { queryKey: unknown[] }>(store);
  return stored.filter(([key]) => key.startsWith(`${scope}-`)).map(([, record]) => record.queryKey[0]);
}

describe("the started application's stored query cache", () => {
  it("follows the signed-in user and space, and signing out removes it", async () => {
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response(JSON.stringify({ code: 200, data: { accessToken: "t9", spaceId: 9, spaceName: "乐队", role: "EDITOR" } }))),
    );
    setBaseUrl("http://svc");
    localStorage.setItem("music.accessToken", "t1");
    localStorage.setItem("music.userId", "7");
    localStorage.setItem("music.spaceId", "1");
    app = startMainApplication();
    const base = getBaseUrl();
    app.queryClient.setQueryData(["cloud", "songs", 1, ""], songs);
    await vi.waitFor(async () => expect(await storedAreas(`${base}|7|1`)).toEqual(["cloud"]));

    await useSpaceStore.getState().switchSpace(9, app.queryClient);
    app.queryClient.setQueryData(["cloud", "songs", 9, ""], songs);
    await vi.waitFor(async () => expect(await storedAreas(`${base}|7|9`)).toEqual(["cloud"]));
    expect(await storedAreas(`${base}|7|1`)).toEqual(["cloud"]);

    useSessionStore.getState().logout();
    await vi.waitFor(async () => expect(await keys(store)).toEqual([]));
  });
});
