import { beforeEach, describe, expect, it, vi } from "vitest";
import { AlbumApi, FavoriteApi, PlaylistApi, SearchApi, SingerApi, SongApi, albumCover, singerAvatar } from "./catalog-api";
import { setAccessToken, setBaseUrl } from "./http";

let fetchMock: ReturnType<typeof vi.fn>;

function ok(data: unknown): Response {
  return new Response(JSON.stringify({ code: 200, message: "", data }), { status: 200 });
}

function lastCall(): { url: string; init: RequestInit } {
  const [url, init] = fetchMock.mock.calls[fetchMock.mock.calls.length - 1] as [string, RequestInit];
  return { url: url.replace("http://svc", ""), init };
}

beforeEach(() => {
  fetchMock = vi.fn().mockImplementation(async () => ok(null));
  vi.stubGlobal("fetch", fetchMock);
  setBaseUrl("http://svc");
  setAccessToken("t");
});

describe("call sets", () => {
  it.each<[string, () => Promise<unknown>, string, string, string | undefined]>([
    ["song list with only a page size", () => SongApi.list({ pageSize: 50 }), "GET", "/api/songs?pageNum=1&pageSize=50", undefined],
    ["song list drops an empty filter", () => SongApi.list({ keyword: "", genre: "流行" }), "GET", "/api/songs?pageNum=1&pageSize=20&genre=%E6%B5%81%E8%A1%8C", undefined],
    ["song update leaves out absent ids", () => SongApi.update(3, { title: "晴天", genre: "流行" }), "PUT", "/api/songs/3", '{"title":"晴天","genre":"流行"}'],
    ["song update sends an emptied style and language, so they are cleared", () => SongApi.update(3, { title: "晴天", genre: "", language: "" }), "PUT", "/api/songs/3", '{"title":"晴天","genre":"","language":""}'],
    ["album list by keyword and singer", () => AlbumApi.list("叶", 4), "GET", "/api/albums?keyword=%E5%8F%B6&singerId=4&pageNum=1&pageSize=100", undefined],
    ["album list by filters", () => AlbumApi.list({ initial: "#" }), "GET", "/api/albums?initial=%23&pageNum=1&pageSize=100", undefined],
    ["singer list", () => SingerApi.list(""), "GET", "/api/singers?pageNum=1&pageSize=100", undefined],
    ["favorite list", () => FavoriteApi.list(), "GET", "/api/favorites?pageNum=1&pageSize=30", undefined],
    ["favorite add sends {}", () => FavoriteApi.add(7), "POST", "/api/favorites/7", "{}"],
    ["playlist list", () => PlaylistApi.list({ keyword: "跑步" }), "GET", "/api/playlists?keyword=%E8%B7%91%E6%AD%A5&pageNum=1&pageSize=50", undefined],
    ["playlist reorder", () => PlaylistApi.reorderSongs(2, [3, 1]), "PUT", "/api/playlists/2/songs/reorder", '{"songIds":[3,1]}'],
    ["global search", () => SearchApi.global("爱"), "GET", "/api/search?keyword=%E7%88%B1&top=5", undefined],
    ["reindex", () => SearchApi.reindexLyrics(), "POST", "/api/search/lyrics/reindex?limit=200", "{}"],
  ])("%s", async (_case, call, method, url, body) => {
    await call();
    const { url: sent, init } = lastCall();
    expect(sent).toBe(url);
    expect(init.method).toBe(method);
    expect(init.body).toBe(body);
  });

  it("lyric search falls back to the global search on 404", async () => {
    fetchMock.mockImplementation(async (url: string) =>
      url.includes("/api/search/lyrics")
        ? new Response("", { status: 404, statusText: "Not Found" })
        : ok({ lyricSongs: [{ songId: 1, title: "晴天", lyricSnippet: "刮风这天" }] }),
    );
    await expect(SearchApi.lyrics("刮风", 10)).resolves.toEqual([{ songId: 1, title: "晴天", lyricSnippet: "刮风这天" }]);
    expect(lastCall().url).toBe("/api/search?keyword=%E5%88%AE%E9%A3%8E&top=10");
  });

  it("lyric search passes other failures on", async () => {
    fetchMock.mockImplementation(async () => new Response("", { status: 500, statusText: "Internal Server Error" }));
    await expect(SearchApi.lyrics("x")).rejects.toThrow("HTTP 500");
  });

  it("cover addresses prefer the full address and version the library form", () => {
    expect(albumCover({ id: 2, coverUrl: "c", fullCoverUrl: "http://x/a b.jpg" }, true)).toEqual({
      path: "/api/albums/2/cover?v=http%3A%2F%2Fx%2Fa%20b.jpg",
      fallback: "http://x/a b.jpg",
    });
    expect(albumCover({ id: 2 }, true)).toEqual({ path: "/api/albums/2/cover", fallback: "" });
    expect(singerAvatar({ id: 5, avatarUrl: "k" })).toEqual({ path: "/api/singers/5/avatar/image", fallback: "k" });
    expect(SongApi.streamUrl(4)).toBe("http://svc/api/songs/4/stream");
  });
});
