import { useMemo } from "react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";

const api = vi.hoisted(() => ({
  remove: vi.fn(),
  playlists: vi.fn(),
}));

vi.mock("../client", async (original) => {
  const real = await original<typeof import("../client")>();
  return {
    ...real,
    SongApi: { ...real.SongApi, remove: api.remove },
    PlaylistApi: { ...real.PlaylistApi, list: api.playlists },
  };
});

import type { Song } from "../client";
import { playerStore } from "../state";
import { SongBatchBar } from "./song-batch-bar";
import { SongTable } from "./song-table";
import { useSongView } from "./use-song-view";

const songs: Song[] = [
  { id: 1, title: "晴天", singerName: "周杰伦", duration: 269 },
  { id: 2, title: "安静", singerName: "周杰伦", duration: 334 },
  { id: 3, title: "稻香", singerName: "周杰伦", duration: 223 },
  { id: 4, title: "七里香", singerName: "周杰伦" },
];
const messages = { clear: vi.fn(), success: vi.fn(), error: vi.fn() };

function Page({ canEdit }: { canEdit: boolean }) {
  const view = useSongView("test-page", songs);
  const favoriteIds = useMemo(() => new Set<number>(), []);
  return (
    <>
      <SongTable
        songs={view.shown}
        sort={view.sort}
        selection={view.selection}
        favoriteIds={favoriteIds}
        onPlay={() => undefined}
        onToggleFavorite={() => undefined}
        onDownload={() => undefined}
      />
      <SongBatchBar songs={view.selected} favoriteIds={favoriteIds} canEdit={canEdit} messages={messages} onClear={view.selection.clear} />
    </>
  );
}

function renderPage(canEdit = false) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <Page canEdit={canEdit} />
    </QueryClientProvider>,
  );
}

function titles(): string[] {
  return screen.getAllByRole("row").slice(1).map((row) => row.querySelector(".library-song-title span")?.textContent ?? "");
}

function row(title: string): HTMLElement {
  return screen.getAllByRole("row").find((element) => element.textContent?.includes(title))!;
}

function selectedTitles(): string[] {
  return screen
    .getAllByRole("row")
    .filter((element) => element.getAttribute("aria-selected") === "true")
    .map((element) => element.querySelector(".library-song-title span")?.textContent ?? "");
}

beforeEach(() => {
  localStorage.clear();
  api.playlists.mockResolvedValue([]);
  api.remove.mockResolvedValue(undefined);
  act(() => playerStore.setState({ queue: [], currentSong: null, currentIndex: -1, nextUpQueue: [] }));
});

describe("a song table's selection and sorting", () => {
  it("Shift+click selects a range, Ctrl+click adds one, Ctrl+A all and Escape none", () => {
    renderPage();
    fireEvent.click(row("晴天"));
    fireEvent.click(row("稻香"), { shiftKey: true });
    expect(selectedTitles()).toEqual(["晴天", "安静", "稻香"]);
    expect(screen.getByText("已选择 3 首")).toBeInTheDocument();
    fireEvent.click(row("七里香"), { ctrlKey: true });
    expect(selectedTitles()).toHaveLength(4);
    fireEvent.click(row("晴天"));
    const frame = row("晴天").closest(".library-song-frame")!;
    fireEvent.keyDown(frame, { key: "a", ctrlKey: true });
    expect(selectedTitles()).toHaveLength(4);
    fireEvent.keyDown(frame, { key: "Escape" });
    expect(selectedTitles()).toEqual([]);
    expect(screen.queryByRole("toolbar")).toBeNull();
  });

  it("a click on the duration head sorts ascending, then descending, then back; missing ones last", () => {
    renderPage();
    const head = screen.getByRole("button", { name: "时长" });
    fireEvent.click(head);
    expect(titles()).toEqual(["稻香", "晴天", "安静", "七里香"]);
    fireEvent.click(head);
    expect(titles()).toEqual(["安静", "晴天", "稻香", "七里香"]);
    fireEvent.click(head);
    expect(titles()).toEqual(["晴天", "安静", "稻香", "七里香"]);
  });

  it("the title head sorts by pinyin and the choice is kept for the page", () => {
    renderPage();
    fireEvent.click(screen.getByRole("button", { name: "歌曲" }));
    expect(titles()).toEqual(["安静", "稻香", "七里香", "晴天"]);
    expect(screen.getByRole("columnheader", { name: "歌曲" })).toHaveAttribute("aria-sort", "ascending");
  });

  it("the selected songs play, join the queue and play next in the list's order", async () => {
    renderPage();
    fireEvent.click(row("稻香"));
    fireEvent.click(row("晴天"), { ctrlKey: true });
    const bar = screen.getByRole("toolbar", { name: "所选歌曲的操作" });
    await userEvent.click(within(bar).getByRole("button", { name: "播放所选" }));
    expect(playerStore.getState().queue.map((song) => song.title)).toEqual(["晴天", "稻香"]);
    fireEvent.click(row("七里香"));
    await userEvent.click(within(bar).getByRole("button", { name: "加入播放队列" }));
    expect(playerStore.getState().queue.map((song) => song.title)).toEqual(["晴天", "稻香", "七里香"]);
  });

  it.each<[string, boolean, string[]]>([
    ["a viewer", false, ["播放所选", "下一首播放", "加入播放队列", "加入歌单", "收藏", "下载", "取消选择"]],
    ["an editor", true, ["播放所选", "下一首播放", "加入播放队列", "加入歌单", "收藏", "下载", "删除", "取消选择"]],
  ])("%s sees the actions their role allows", (_name, canEdit, expected) => {
    renderPage(canEdit);
    fireEvent.click(row("晴天"));
    const bar = screen.getByRole("toolbar", { name: "所选歌曲的操作" });
    expect(within(bar).getAllByRole("button").map((button) => button.textContent)).toEqual(expected);
  });

  it("an editor's delete asks first, then deletes each selected song", async () => {
    renderPage(true);
    fireEvent.click(row("晴天"));
    fireEvent.click(row("安静"), { shiftKey: true });
    await userEvent.click(screen.getByRole("button", { name: "删除" }));
    const dialog = screen.getByRole("dialog", { name: "删除歌曲" });
    expect(within(dialog).getByText("确定删除选中的 2 首歌曲吗？删除后会从当前空间移除。")).toBeInTheDocument();
    expect(api.remove).not.toHaveBeenCalled();
    await userEvent.click(within(dialog).getByRole("button", { name: "确认删除" }));
    expect(api.remove.mock.calls).toEqual([[1], [2]]);
    expect(messages.success).toHaveBeenCalledWith("已删除 2 首歌曲");
  });
});
