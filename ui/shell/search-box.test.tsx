import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";

const api = vi.hoisted(() => ({ global: vi.fn() }));

vi.mock("../client", async (original) => {
  const real = await original<typeof import("../client")>();
  return { ...real, SearchApi: { ...real.SearchApi, global: api.global } };
});

import { setBaseUrl, useServiceReachability, useSessionStore, type Song } from "../client";
import {
  NOT_SAVED_OFFLINE_TEXT,
  offlineKey,
  playerStore,
  songVersion,
  useOfflineSongsStore,
  useSpaceStore,
} from "../state";
import { installFakeHost } from "../state/fake-host";
import { useSearchKeywordStore } from "../state/navigation-stores";
import { SearchBox } from "./search-box";
import { SEARCH_SETTLE_MS } from "./use-settled-text";

function renderBox(onPageChange = vi.fn()) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <SearchBox onPageChange={onPageChange} />
    </QueryClientProvider>,
  );
  return { onPageChange, input: screen.getByRole("combobox", { name: "搜索" }) };
}

const pause = (ms: number) => act(() => new Promise((resolve) => setTimeout(resolve, ms)));

beforeEach(() => {
  api.global.mockReset();
  useSessionStore.setState({ isLoggedIn: true });
  useSpaceStore.setState({ currentSpaceId: 5, role: "OWNER" });
  useSearchKeywordStore.getState().clear();
  vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => undefined);
});

describe("SearchBox", () => {
  it("signed out, the box and the search button are disabled", () => {
    useSessionStore.setState({ isLoggedIn: false });
    const { input } = renderBox();
    expect(input).toBeDisabled();
    expect(input).toHaveAttribute("placeholder", "登录后搜索云端音乐");
    expect(screen.getByRole("button", { name: "搜索" })).toBeDisabled();
  });

  it("typing fast and pausing asks once, for the final text", async () => {
    api.global.mockResolvedValue({ songs: [{ id: 1, title: "晴天", singerName: "周杰伦" }] });
    const { input } = renderBox();
    // The keystrokes come 40 ms apart on a clock of the test's own, so a busy
    // machine cannot stretch a gap past the settle time.
    vi.useFakeTimers();
    try {
      for (const text of ["晴", "晴天", "晴天 "]) {
        fireEvent.change(input, { target: { value: text } });
        act(() => vi.advanceTimersByTime(40));
      }
      act(() => vi.advanceTimersByTime(SEARCH_SETTLE_MS));
    } finally {
      vi.useRealTimers();
    }
    expect(await screen.findByText("晴天")).toBeInTheDocument();
    expect(screen.getByText("周杰伦 / 未知专辑")).toBeInTheDocument();
    expect(api.global).toHaveBeenCalledTimes(1);
    expect(api.global).toHaveBeenCalledWith("晴天", 5);
  });

  it("a late answer for an older keyword never replaces the newer one", async () => {
    let answerOld: (value: unknown) => void = () => undefined;
    api.global.mockImplementation((keyword: string) =>
      keyword === "周"
        ? new Promise((resolve) => (answerOld = resolve))
        : Promise.resolve({ singers: [{ id: 2, name: "周杰伦", genre: "流行" }] }),
    );
    const { input } = renderBox();
    fireEvent.change(input, { target: { value: "周" } });
    await pause(260);
    expect(screen.getByText("搜索中...")).toBeInTheDocument();
    fireEvent.change(input, { target: { value: "周杰" } });
    expect(await screen.findByText("周杰伦")).toBeInTheDocument();
    await act(async () => answerOld({ songs: [{ id: 9, title: "旧答案" }] }));
    expect(screen.queryByText("旧答案")).toBeNull();
    expect(screen.getByText("流行")).toBeInTheDocument();
  });

  it("shows the empty text, the sections' marks and plays a chosen song from the panel's songs", async () => {
    api.global.mockResolvedValue({
      songs: [
        { id: 1, title: "晴天" },
        { id: 2, title: "夜曲" },
      ],
      playlists: [{ id: 4, name: "通勤" }],
      lyricSongs: [{ songId: 3, title: "稻香", lyricSnippet: "<em>还记得</em>你说家是唯一的城堡" }],
    });
    const { input } = renderBox();
    fireEvent.change(input, { target: { value: "晴" } });
    expect(await screen.findByText("通勤")).toBeInTheDocument();
    expect(screen.getByText("0 首歌")).toBeInTheDocument();
    expect(screen.getByText("还记得你说家是唯一的城堡")).toBeInTheDocument();
    expect(screen.getAllByText("曲")).toHaveLength(2);
    fireEvent.click(screen.getByText("夜曲"));
    const player = playerStore.getState();
    expect(player.queue.map((song) => [song.title, song.sourceType])).toEqual([
      ["晴天", "cloud"],
      ["夜曲", "cloud"],
    ]);
    expect(player.currentSong?.title).toBe("夜曲");
    expect(screen.queryByText("查看全部搜索结果")).toBeNull();
  });

  it("results still shown when the service goes away play by the offline rule in the desktop app", async () => {
    const songs = [
      { id: 1, title: "晴天", fileFormat: "mp3" },
      { id: 2, title: "夜曲", fileFormat: "mp3" },
      { id: 3, title: "稻香", fileFormat: "flac" },
    ] as Song[];
    api.global.mockResolvedValue({ songs });
    const host = installFakeHost();
    try {
      setBaseUrl("http://music.test");
      const saved = [songs[0], songs[2]].map((song) => [
        offlineKey("http://music.test", "5", song.id),
        { name: `${song.id}-x`, service: "http://music.test", space: "5", songId: song.id, version: songVersion(song), size: 1 },
      ] as const);
      useOfflineSongsStore.setState({ saved: new Map(saved), size: 2, saving: null, message: "" });
      playerStore.getState().clearQueue();
      const { input } = renderBox();
      fireEvent.change(input, { target: { value: "晴" } });
      expect(await screen.findByText("夜曲")).toBeInTheDocument();
      useServiceReachability.setState({ serviceReachable: false });

      fireEvent.click(screen.getByText("夜曲"));
      expect(useOfflineSongsStore.getState().message).toBe(NOT_SAVED_OFFLINE_TEXT);
      expect(playerStore.getState().queue).toHaveLength(0);

      fireEvent.change(input, { target: { value: "晴天" } });
      fireEvent.change(input, { target: { value: "晴" } });
      fireEvent.click(await screen.findByText("稻香"));
      expect(playerStore.getState().queue.map((song) => song.title)).toEqual(["晴天", "稻香"]);
      expect(playerStore.getState().currentSong?.title).toBe("稻香");
    } finally {
      useServiceReachability.setState({ serviceReachable: true });
      useOfflineSongsStore.setState({ saved: new Map(), size: 0, message: "" });
      host.remove();
    }
  });

  it("says nothing was found for the keyword", async () => {
    api.global.mockResolvedValue({});
    const { input } = renderBox();
    fireEvent.change(input, { target: { value: " 无此歌 " } });
    expect(await screen.findByText("没有找到“无此歌”相关内容")).toBeInTheDocument();
  });

  it.each([
    { how: "Enter", act: (input: HTMLElement) => fireEvent.keyDown(input, { key: "Enter" }) },
    { how: "the search button", act: () => fireEvent.click(screen.getByRole("button", { name: "搜索" })) },
  ])("$how stores the trimmed keyword and opens the results page", async ({ act: submit }) => {
    api.global.mockResolvedValue({});
    const { input, onPageChange } = renderBox();
    fireEvent.change(input, { target: { value: "  夜曲 " } });
    submit(input);
    expect(useSearchKeywordStore.getState().keyword).toBe("夜曲");
    expect(localStorage.getItem("music.searchKeyword")).toBe("夜曲");
    expect(onPageChange).toHaveBeenCalledWith("search-results");
  });

  it("text of spaces only is not submitted", () => {
    const { input, onPageChange } = renderBox();
    fireEvent.change(input, { target: { value: "   " } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(onPageChange).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "搜索" })).toBeDisabled();
  });

  it("arrow keys walk the choosable items and Enter chooses one", async () => {
    api.global.mockResolvedValue({ singers: [{ id: 2, name: "周杰伦" }], albums: [{ id: 3, title: "叶惠美" }] });
    const { input, onPageChange } = renderBox();
    fireEvent.change(input, { target: { value: "周" } });
    await screen.findByText("叶惠美");
    fireEvent.keyDown(input, { key: "ArrowDown" });
    fireEvent.keyDown(input, { key: "ArrowDown" });
    fireEvent.keyDown(input, { key: "Enter" });
    await waitFor(() => expect(onPageChange).toHaveBeenCalledWith("library-album-detail"));
    expect(screen.queryByText("叶惠美")).toBeNull();
  });
});

describe("SearchBox > signing out", () => {
  it("keeps the text while the user browses and clears it, and the keyword, on sign-out", () => {
    api.global.mockResolvedValue({});
    const { input, onPageChange } = renderBox();
    fireEvent.change(input, { target: { value: "雨" } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(onPageChange).toHaveBeenCalledWith("search-results");
    expect(input).toHaveValue("雨");
    act(() => useSessionStore.setState({ isLoggedIn: false }));
    expect(input).toHaveValue("");
    expect(useSearchKeywordStore.getState().keyword).toBe("");
    expect(localStorage.getItem("music.searchKeyword")).toBeNull();
  });
});
