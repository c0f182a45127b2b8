import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";

const api = vi.hoisted(() => ({
  playlists: { detail: vi.fn(), reorderSongs: vi.fn(), removeSong: vi.fn() },
  favorites: { list: vi.fn(), add: vi.fn(), remove: vi.fn() },
  fetchBinary: vi.fn(),
}));

vi.mock("../client", async (original) => {
  const real = await original<typeof import("../client")>();
  return {
    ...real,
    fetchBinary: api.fetchBinary,
    FavoriteApi: { ...real.FavoriteApi, ...api.favorites },
    PlaylistApi: { ...real.PlaylistApi, ...api.playlists },
  };
});

import { usePlaylistDetailStore } from "../state/navigation-stores";
import { useSpaceStore } from "../state";
import { PlaylistDetailPage } from "./playlist-detail-page";

const songs = [
  { id: 1, title: "一", singerName: "甲" },
  { id: 2, title: "二", singerName: "乙" },
  { id: 3, title: "三", singerName: "甲" },
  { id: 4, title: "四", singerName: "丙" },
];

function renderPage() {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <PlaylistDetailPage />
    </QueryClientProvider>,
  );
  return client;
}

function titles() {
  return screen.queryAllByTitle("双击播放").map((row) => within(row).getByText(/^[一二三四]$/).textContent);
}

function row(title: string) {
  return screen.getByText(title).closest("tr")!;
}

/** A drag of one row's handle dropped on another row, as the browser sends it. */
function dragOnto(from: string, to: string) {
  const data = new Map<string, string>();
  const dataTransfer = {
    effectAllowed: "",
    dropEffect: "",
    setData: (type: string, value: string) => data.set(type, value),
    getData: (type: string) => data.get(type) ?? "",
  };
  fireEvent.dragStart(within(row(from)).getByTitle("拖拽调整顺序"), { dataTransfer });
  fireEvent.dragEnter(row(to), { dataTransfer });
  fireEvent.dragOver(row(to), { dataTransfer });
  fireEvent.drop(row(to), { dataTransfer });
}

beforeEach(() => {
  useSpaceStore.setState({ currentSpaceId: 5, role: "OWNER" });
  usePlaylistDetailStore.setState({ playlistId: 7 });
  api.playlists.detail.mockResolvedValue({ id: 7, name: "通勤", songs });
  api.playlists.reorderSongs.mockReset();
  api.playlists.removeSong.mockResolvedValue(undefined);
  api.favorites.list.mockResolvedValue({ list: [], total: 0 });
  api.fetchBinary.mockRejectedValue(new Error("HTTP 404: Not Found"));
});

describe("PlaylistDetailPage", () => {
  it("without a stored playlist says where to enter from", () => {
    usePlaylistDetailStore.setState({ playlistId: null });
    renderPage();
    expect(screen.getByText("没有找到要展示的歌单，请从“我的音乐”重新进入。")).toBeInTheDocument();
    expect(api.playlists.detail).not.toHaveBeenCalled();
  });

  it("a drop saves the whole new order in one call and keeps it", async () => {
    let accept!: () => void;
    api.playlists.reorderSongs.mockReturnValue(new Promise<void>((done) => (accept = done)));
    renderPage();
    await screen.findByText("4 首歌");
    dragOnto("一", "三");
    await screen.findByText("保存排序中...");
    expect(titles()).toEqual(["二", "三", "一", "四"]);
    expect(api.playlists.reorderSongs).toHaveBeenCalledTimes(1);
    expect(api.playlists.reorderSongs).toHaveBeenCalledWith(7, [2, 3, 1, 4]);
    api.playlists.detail.mockResolvedValue({ id: 7, name: "通勤", songs: [songs[1], songs[2], songs[0], songs[3]] });
    await act(async () => accept());
    expect(await screen.findByText("歌单顺序已更新。")).toBeInTheDocument();
    expect(screen.queryByText("保存排序中...")).toBeNull();
    expect(titles()).toEqual(["二", "三", "一", "四"]);
  });

  it("a refused order puts the old one back and says why", async () => {
    api.playlists.reorderSongs.mockRejectedValue(new Error("歌单内容已变化，请刷新后重新排序"));
    renderPage();
    await screen.findByText("4 首歌");
    dragOnto("四", "二");
    expect(await screen.findByRole("alert")).toHaveTextContent("歌单内容已变化，请刷新后重新排序");
    expect(titles()).toEqual(["一", "二", "三", "四"]);
    expect(screen.queryByText("保存排序中...")).toBeNull();
    expect(screen.getByText("一").closest("tr")!.className).not.toMatch(/is-dragged|is-drop-target/);
  });

  it.each([
    ["Alt+↓ moves the focused row down", "二", "ArrowDown", ["一", "三", "二", "四"], [1, 3, 2, 4]],
    ["Alt+↑ moves the focused row up", "二", "ArrowUp", ["二", "一", "三", "四"], [2, 1, 3, 4]],
  ])("%s, saves the order and keeps the focus on it", async (_name, title, key, order, ids) => {
    api.playlists.reorderSongs.mockResolvedValue(undefined);
    renderPage();
    await screen.findByText("4 首歌");
    row(title).focus();
    fireEvent.keyDown(row(title), { key, altKey: true });
    expect(titles()).toEqual(order);
    expect(api.playlists.reorderSongs).toHaveBeenCalledWith(7, ids);
    expect(await screen.findByText("歌单顺序已更新。")).toBeInTheDocument();
    expect(document.activeElement).toBe(row(title));
  });

  it.each([
    ["the first row up", "一", "ArrowUp"],
    ["the last row down", "四", "ArrowDown"],
  ])("Alt+arrow does not move %s", async (_name, title, key) => {
    renderPage();
    await screen.findByText("4 首歌");
    fireEvent.keyDown(row(title), { key, altKey: true });
    expect(api.playlists.reorderSongs).not.toHaveBeenCalled();
  });

  it("dropping a row on itself saves nothing", async () => {
    renderPage();
    await screen.findByText("4 首歌");
    dragOnto("二", "二");
    expect(api.playlists.reorderSongs).not.toHaveBeenCalled();
  });

  it.each([
    ["a filter is typed", songs, "甲", "搜索结果中暂不支持拖拽排序"],
    ["the playlist has one song", songs.slice(0, 1), "", "拖拽调整顺序"],
  ])("rows cannot be dragged while %s", async (_, list, filter, title) => {
    api.playlists.detail.mockResolvedValue({ id: 7, name: "通勤", songs: list });
    renderPage();
    await screen.findByText(`${list.length} 首歌`);
    fireEvent.change(screen.getByPlaceholderText("搜索歌单里的歌曲、歌手或专辑"), { target: { value: filter } });
    const handle = within(row("一")).getByTitle(title);
    expect(handle).toHaveAttribute("draggable", "false");
  });

  it.each([
    ["甲", ["一", "三"]],
    ["不存在", []],
  ])("the filter %j shows %j", async (filter, expected) => {
    renderPage();
    await screen.findByText("4 首歌");
    fireEvent.change(screen.getByPlaceholderText("搜索歌单里的歌曲、歌手或专辑"), { target: { value: filter } });
    expect(titles()).toEqual(expected);
    if (expected.length === 0) {
      expect(screen.getByText("没有匹配的歌曲。")).toBeInTheDocument();
      expect(screen.getByRole("button", { name: /播放全部/ })).toBeDisabled();
    }
  });

  it("removing a song names it, and a failure shows the reason", async () => {
    renderPage();
    await screen.findByText("4 首歌");
    fireEvent.click(within(row("二")).getByTitle("从歌单移除"));
    expect(await screen.findByText("已从歌单移除「二」。")).toBeInTheDocument();
    expect(api.playlists.removeSong).toHaveBeenCalledWith(7, 2);
    api.playlists.removeSong.mockRejectedValue(new Error("歌单中没有这首歌"));
    fireEvent.click(within(row("三")).getByTitle("从歌单移除"));
    expect(await screen.findByRole("alert")).toHaveTextContent("歌单中没有这首歌");
    expect(screen.queryByText("已从歌单移除「二」。")).toBeNull();
  });
});
