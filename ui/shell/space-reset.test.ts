import { describe, expect, it, vi } from "vitest";
import { QueryClient } from "@tanstack/react-query";
import { useSpaceDetailStore } from "../spaces/space-detail-store";
import { useDetailStore, usePlaylistDetailStore, useSearchKeywordStore } from "./navigation-stores";
import { resetSpaceQueries, resetSpaceViews, setCloudQueueClearer } from "./space-reset";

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
