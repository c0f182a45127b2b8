import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";

const api = vi.hoisted(() => ({ songs: vi.fn(), lyrics: vi.fn(), detail: vi.fn() }));

vi.mock("../client", async (original) => {
  const real = await original<typeof import("../client")>();
  return {
    ...real,
    SongApi: { ...real.SongApi, list: api.songs, detail: api.detail },
    SearchApi: { ...real.SearchApi, lyrics: api.lyrics },
  };
});

import { playerStore, useSpaceStore } from "../state";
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
});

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
    fireEvent.click(screen.getByRole("tab", { name: "歌词" }));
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
    fireEvent.click(screen.getByRole("tab", { name: "歌词" }));
    fireEvent.doubleClick((await screen.findByText("小雨点")).closest("li")!);
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "已尝试直接播放，详情加载失败：内容不存在或当前空间不可访问，请刷新列表后重试",
    );
    const { queue, currentSong } = playerStore.getState();
    expect(queue).toHaveLength(1);
    expect(currentSong).toMatchObject({ id: 31, title: "小雨点", singerName: "苏小雨", sourceType: "cloud" });
    fireEvent.click(screen.getByRole("tab", { name: "歌曲" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("a detail answer arriving after the keyword changed is dropped", async () => {
    let answer: (song: unknown) => void = () => undefined;
    api.detail.mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    useSearchKeywordStore.setState({ keyword: "彩虹" });
    renderPage();
    fireEvent.click(screen.getByRole("tab", { name: "歌词" }));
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
});
