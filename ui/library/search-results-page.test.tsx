import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const api = vi.hoisted(() => ({
  songs: vi.fn(),
  lyrics: vi.fn(),
  detail: vi.fn(),
  singers: vi.fn(),
  albums: vi.fn(),
  playlists: vi.fn(),
  favorites: vi.fn(),
  addFavorite: vi.fn(),
  download: vi.fn(),
}));

vi.mock("../client", async (original) => {
  const real = await original<typeof import("../client")>();
  return {
    ...real,
    SongApi: { ...real.SongApi, list: api.songs, detail: api.detail },
    SearchApi: { ...real.SearchApi, lyrics: api.lyrics },
    SingerApi: { ...real.SingerApi, list: api.singers },
    AlbumApi: { ...real.AlbumApi, list: api.albums },
    PlaylistApi: { ...real.PlaylistApi, list: api.playlists },
    FavoriteApi: { ...real.FavoriteApi, list: api.favorites, add: api.addFavorite },
  };
});

vi.mock("../state", async (original) => {
  const real = await original<typeof import("../state")>();
  return { ...real, downloadSong: api.download };
});

import { setBaseUrl, useServiceReachability, type Song } from "../client";
import { NOT_SAVED_OFFLINE_TEXT, offlineKey, playerStore, songVersion, useOfflineSongsStore, useSpaceStore } from "../state";
import { installFakeHost } from "../state/fake-host";
import { useSearchKeywordStore } from "../state/navigation-stores";
import { SearchResultsPage } from "./search-results-page";

function renderPage() {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <SearchResultsPage onPageChange={vi.fn()} />
    </QueryClientProvider>,
  );
}

const match = {
  songId: 31,
  title: "小雨点",
  singerName: "苏小雨",
  lyricSnippet: "<em>彩虹</em>",
  contexts: [
    { text: "撑一把伞走过街角", lineNumber: 3, matched: false },
    { text: "   ", lineNumber: 4, matched: false },
    { text: "雨停了<b>彩虹</b>就出现", matched: true },
  ],
};

beforeEach(() => {
  Object.values(api).forEach((fn) => fn.mockReset());
  useSpaceStore.setState({ currentSpaceId: 5, role: "VIEWER" });
  playerStore.setState({ queue: [], currentSong: null, currentIndex: -1, playing: false });
  vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => undefined);
  api.songs.mockResolvedValue({ list: [{ id: 1, title: "雨后彩虹", duration: 8 }], total: 1 });
  api.lyrics.mockResolvedValue([match]);
  api.singers.mockResolvedValue([]);
  api.albums.mockResolvedValue([]);
  api.playlists.mockResolvedValue([]);
  api.favorites.mockResolvedValue({ list: [], total: 0 });
});

const tab = (label: string) => screen.getByRole("tab", { name: new RegExp(`^${label}`) });

describe("SearchResultsPage", () => {
  it("shows the stored keyword's songs and nothing without a keyword", async () => {
    useSearchKeywordStore.setState({ keyword: "彩虹" });
    renderPage();
    expect(await screen.findByText("雨后彩虹")).toBeInTheDocument();
    expect(api.songs).toHaveBeenCalledWith({ keyword: "彩虹", pageNum: 1, pageSize: 100 });
    act(() => useSearchKeywordStore.getState().clear());
    expect(screen.queryByText("雨后彩虹")).toBeNull();
    expect(screen.queryByRole("button", { name: "刷新" })).toBeNull();
  });

  it("lyric lines show their numbers, the match and the keyword as text with our marks only", async () => {
    useSearchKeywordStore.setState({ keyword: "彩虹" });
    renderPage();
    fireEvent.click(tab("歌词"));
    const entry = (await screen.findByText("小雨点")).closest("li")!;
    const lines = within(entry).getAllByRole("listitem");
    expect(lines.map((line) => line.textContent)).toEqual(["3撑一把伞走过街角", "3雨停了<b>彩虹</b>就出现"]);
    expect(lines[1]).toHaveClass("is-matched");
    expect(entry.querySelector("b")).toBeNull();
    expect([...entry.querySelectorAll("mark")].map((mark) => mark.textContent)).toEqual(["彩虹"]);
  });

  it("a match whose song cannot be read still plays and explains it", async () => {
    api.detail.mockRejectedValue(new Error("HTTP 404: Not Found"));
    useSearchKeywordStore.setState({ keyword: "彩虹" });
    renderPage();
    fireEvent.click(tab("歌词"));
    fireEvent.doubleClick((await screen.findByText("小雨点")).closest("li")!);
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "已尝试直接播放，详情加载失败：内容不存在或当前空间不可访问，请刷新列表后重试",
    );
    const { queue, currentSong } = playerStore.getState();
    expect(queue).toHaveLength(1);
    expect(currentSong).toMatchObject({ id: 31, title: "小雨点", singerName: "苏小雨", sourceType: "cloud" });
    fireEvent.click(tab("歌曲"));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("a detail answer arriving after the keyword changed is dropped", async () => {
    let answer: (song: unknown) => void = () => undefined;
    api.detail.mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    useSearchKeywordStore.setState({ keyword: "彩虹" });
    renderPage();
    fireEvent.click(tab("歌词"));
    const entry = (await screen.findByText("小雨点")).closest("li")!;
    fireEvent.keyDown(entry, { key: "Enter" });
    expect(within(entry).getByText("加载中")).toBeInTheDocument();
    fireEvent.doubleClick(entry);
    expect(api.detail).toHaveBeenCalledTimes(1);
    act(() => useSearchKeywordStore.setState({ keyword: "晴天" }));
    await act(async () => answer({ id: 31, title: "小雨点" }));
    await waitFor(() => expect(api.lyrics).toHaveBeenCalledWith("晴天", 100));
    expect(playerStore.getState().queue).toHaveLength(0);
  });

  it("a keyword found only in lyrics opens on the lyrics tab, and every tab shows its count", async () => {
    api.songs.mockResolvedValue({ list: [], total: 0 });
    api.playlists.mockResolvedValue([{ id: 4, name: "河岸歌单", songCount: 2 }]);
    useSearchKeywordStore.setState({ keyword: "河岸" });
    renderPage();
    expect(await screen.findByText("小雨点")).toBeInTheDocument();
    expect(tab("歌词")).toHaveAttribute("aria-selected", "true");
    expect(screen.getAllByRole("tab").map((entry) => entry.textContent)).toEqual([
      "歌曲0",
      "歌手0",
      "专辑0",
      "歌词1",
      "歌单1",
    ]);
    expect(screen.queryByText("没有匹配的歌曲。")).toBeNull();
    fireEvent.click(tab("歌曲"));
    expect(screen.getByText("没有匹配的歌曲。")).toBeInTheDocument();
  });

  it.each([
    ["songs first when they and lyrics both found something", true, "歌曲"],
    ["songs when nothing was found anywhere", false, "歌曲"],
  ])("opens on %s", async (_name, withLyrics, label) => {
    if (!withLyrics) {
      api.songs.mockResolvedValue({ list: [], total: 0 });
      api.lyrics.mockResolvedValue([]);
    }
    useSearchKeywordStore.setState({ keyword: "彩虹" });
    renderPage();
    await waitFor(() => expect(tab("歌单")).toHaveTextContent("歌单0"));
    expect(tab(label)).toHaveAttribute("aria-selected", "true");
  });

  it("song rows play, favourite and download like the library's rows", async () => {
    api.addFavorite.mockResolvedValue(null);
    api.download.mockResolvedValue(null);
    useSearchKeywordStore.setState({ keyword: "彩虹" });
    renderPage();
    const row = (await screen.findByText("雨后彩虹")).closest("tr")!;
    fireEvent.click(within(row).getByRole("button", { name: "收藏" }));
    await waitFor(() => expect(api.addFavorite).toHaveBeenCalledWith(1));
    fireEvent.click(within(row).getByRole("button", { name: "下载" }));
    expect(await screen.findByRole("status")).toHaveTextContent("已开始下载「雨后彩虹」");
    fireEvent.click(within(row).getByRole("button", { name: "播放" }));
    expect(playerStore.getState().currentSong).toMatchObject({ id: 1, sourceType: "cloud" });
  });
  it("a song row's right click opens the row menu every song table has", async () => {
    api.songs.mockResolvedValue({
      list: [
        { id: 1, title: "雨后彩虹", duration: 8 },
        { id: 2, title: "晴天", duration: 9 },
      ],
      total: 2,
    });
    api.addFavorite.mockResolvedValue(null);
    useSearchKeywordStore.setState({ keyword: "彩虹" });
    renderPage();
    const menuOf = async (title: string) => {
      fireEvent.contextMenu(await screen.findByText(title));
      return screen.getByRole("menu");
    };
    const menu = await menuOf("雨后彩虹");
    expect(within(menu).getAllByRole("menuitem").map((item) => item.textContent)).toEqual([
      "播放",
      "下一曲播放",
      "加入播放队列",
      "加入歌单",
      "收藏",
      "下载",
    ]);
    fireEvent.click(within(menu).getByRole("menuitem", { name: "播放" }));
    expect(playerStore.getState()).toMatchObject({ currentIndex: 0, currentSong: { id: 1, sourceType: "cloud" } });
    expect(playerStore.getState().queue.map((song) => song.id)).toEqual([1, 2]);
    fireEvent.click(within(await menuOf("晴天")).getByRole("menuitem", { name: "收藏" }));
    await waitFor(() => expect(api.addFavorite).toHaveBeenCalledWith(2));
    expect(screen.queryByRole("menu")).toBeNull();
  });
});

describe("a lyric match while the service cannot be reached", () => {
  const SERVICE = "http://music.test";
  const record = { id: 31, title: "小雨点", singerName: "苏小雨", fileSize: 4_200_000, fileFormat: "flac", updateTime: "2026-12-01 10:00:00" } as Song;
  let removeHost = () => {};

  beforeEach(() => {
    removeHost = installFakeHost().remove;
    setBaseUrl(SERVICE);
    useOfflineSongsStore.setState({ saved: new Map(), size: 0, saving: null, message: "" });
    useSearchKeywordStore.setState({ keyword: "彩虹" });
  });
  afterEach(() => {
    useServiceReachability.setState({ serviceReachable: true });
    removeHost();
  });

  function saveOffline(song: Song, version = songVersion(song)) {
    const entry = { name: `${song.id}-x`, service: SERVICE, space: "5", songId: song.id, version, size: 4_200_000 };
    useOfflineSongsStore.setState({ saved: new Map([[offlineKey(SERVICE, "5", song.id), entry]]), size: entry.size });
  }

  async function playTheMatch(songsFound: Song[]) {
    api.songs.mockResolvedValue({ list: songsFound, total: songsFound.length });
    renderPage();
    // What the songs tab read stays known when the service goes away.
    if (songsFound.length > 0) await screen.findByText(songsFound[0].title, { selector: "span" });
    act(() => useServiceReachability.setState({ serviceReachable: false }));
    fireEvent.click(tab("歌词"));
    fireEvent.doubleClick((await screen.findByText("小雨点", { selector: ".lyric-match-head *" })).closest("li")!);
  }

  it.each<[string, Song[], string | null, boolean]>([
    ["a saved song known from a read plays that record, so the saved file is found", [record], "saved", true],
    ["a song saved in another version does not play and says it is not saved", [record], "other", false],
    ["a song not saved does not play and says so", [record], null, false],
    ["a saved song no read holds does not play: the match alone cannot find its file", [], "saved", false],
  ])("%s", async (_case, songsFound, saved, plays) => {
    if (saved === "saved") saveOffline(record);
    if (saved === "other") saveOffline(record, "1:mp3::");
    await playTheMatch(songsFound);
    expect(api.detail).not.toHaveBeenCalled();
    const { queue, currentSong } = playerStore.getState();
    if (plays) {
      expect(queue).toHaveLength(1);
      expect(currentSong).toMatchObject({ ...record, sourceType: "cloud" });
      expect(useOfflineSongsStore.getState().message).toBe("");
    } else {
      expect(queue).toHaveLength(0);
      expect(useOfflineSongsStore.getState().message).toBe(NOT_SAVED_OFFLINE_TEXT);
    }
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("a detail read that fails because the service went away follows the same rule", async () => {
    api.detail.mockImplementation(async () => {
      useServiceReachability.setState({ serviceReachable: false });
      throw new Error("Load failed");
    });
    renderPage();
    fireEvent.click(tab("歌词"));
    fireEvent.doubleClick((await screen.findByText("小雨点", { selector: ".lyric-match-head *" })).closest("li")!);
    await waitFor(() => expect(useOfflineSongsStore.getState().message).toBe(NOT_SAVED_OFFLINE_TEXT));
    expect(playerStore.getState().queue).toHaveLength(0);
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
