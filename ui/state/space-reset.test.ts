import { describe, expect, it, vi } from "vitest";
import { QueryClient } from "@tanstack/react-query";
import { useSpaceDetailStore } from "./space-detail-store";
import { useSpaceStore, type SpaceChange } from "./space-store";
import { useDetailStore, usePlaylistDetailStore, useSearchKeywordStore } from "./navigation-stores";
import { resetForSpaceChange, resetSpaceQueries, resetSpaceViews, setCloudQueueClearer } from "./space-reset";
import { startMainApplication } from "../app/startup";

describe("resetSpaceQueries", () => {
  it.each<[string, unknown[], boolean]>([
    ["cloud song lists", ["cloud", "songs", 1, ""], false],
    ["favourites", ["favorites", "library-status", 1], false],
    ["playlists", ["playlists", 1], false],
    ["the upload area", ["upload", 1], false],
    ["search results", ["search-results", 1, "晴天"], false],
    ["quick results", ["global-search", 1, "晴"], false],
    ["statistics", ["stats", 1], false],
    ["space lists", ["space", "options", 1], false],
    ["the current user", ["user-me", 1], false],
    ["the profile", ["user-profile", 1], false],
    ["enumerations", ["enums", "genres"], true],
  ])("%s: kept %s", (_case, key, kept) => {
    const client = new QueryClient();
    client.setQueryData(key, "cached");
    resetSpaceQueries(client);
    expect(client.getQueryData(key)).toBe(kept ? "cached" : undefined);
  });
});

describe("resetSpaceViews", () => {
  it("empties every navigation target and the search keyword, then drops cloud songs from the queue", () => {
    const order: string[] = [];
    setCloudQueueClearer(() =>
      order.push(
        JSON.stringify([
          useDetailStore.getState().album,
          usePlaylistDetailStore.getState().playlistId,
          useSpaceDetailStore.getState().spaceId,
          useSearchKeywordStore.getState().keyword,
        ]),
      ),
    );
    useDetailStore.getState().openAlbum({ id: 2, title: "专辑" });
    usePlaylistDetailStore.getState().openPlaylist(3);
    useSpaceDetailStore.getState().openSpace(4);
    useSearchKeywordStore.getState().setKeyword("晴天");
    resetSpaceViews();
    expect(order).toEqual(['[null,null,null,""]']);
    for (const key of ["music.playlistDetailId", "music.spaceDetailId", "music.searchKeyword"]) {
      expect(localStorage.getItem(key)).toBeNull();
    }
    setCloudQueueClearer(vi.fn());
  });
});

describe("reset on a change of the current space", () => {
  it.each<[string, (client: QueryClient) => SpaceChange, boolean]>([
    ["a sign-in keeps the query cache", () => ({ kind: "signed-in" }), true],
    ["a switch drops the space-bound queries after the views", (client) => ({ kind: "switched", client }), false],
    ["a clear drops them likewise", (client) => ({ kind: "cleared", client }), false],
  ])("%s", (_case, change, kept) => {
    const client = new QueryClient();
    client.setQueryData(["cloud", "songs", 1], "cached");
    const order: string[] = [];
    setCloudQueueClearer(() => order.push(client.getQueryData(["cloud", "songs", 1]) ? "views, cache still there" : "views, cache gone"));
    useDetailStore.getState().openAlbum({ id: 2, title: "专辑" });
    resetForSpaceChange(change(client));
    expect(order).toEqual(["views, cache still there"]);
    expect(useDetailStore.getState().album).toBeNull();
    expect(client.getQueryData(["cloud", "songs", 1])).toBe(kept ? "cached" : undefined);
    setCloudQueueClearer(vi.fn());
  });

  it("the started application answers the space store's switch with both resets", async () => {
    vi.stubGlobal("fetch", vi.fn(async () => new Response(JSON.stringify({ code: 200, data: { accessToken: "t9", spaceId: 9, spaceName: "乐队", role: "EDITOR" } }))));
    const app = startMainApplication();
    app.queryClient.setQueryData(["cloud", "songs", 1], "cached");
    useSearchKeywordStore.getState().setKeyword("晴天");
    await useSpaceStore.getState().switchSpace(9, app.queryClient);
    app.dispose();
    expect(app.queryClient.getQueryData(["cloud", "songs", 1])).toBeUndefined();
    expect(useSearchKeywordStore.getState().keyword).toBe("");
    vi.unstubAllGlobals();
  });
});
