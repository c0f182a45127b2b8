import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";

const api = vi.hoisted(() => ({
  favorites: { list: vi.fn(), add: vi.fn(), remove: vi.fn() },
  playlists: { list: vi.fn(), create: vi.fn(), update: vi.fn(), uploadCover: vi.fn(), delete: vi.fn() },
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
import { MyMusicPage } from "./my-music-page";
import { MY_MUSIC_TAB_EVENT, MY_MUSIC_TAB_KEY } from "./use-my-music";

const playlists = [
  { id: 7, name: "通勤精选", description: "上班路上", songCount: 3 },
  { id: 8, name: "深夜", songCount: 0 },
];

function renderPage(onPageChange = vi.fn()) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <MyMusicPage onPageChange={onPageChange} />
    </QueryClientProvider>,
  );
  return onPageChange;
}

function activeTab() {
  return screen.getAllByRole("tab").find((tab) => tab.getAttribute("aria-selected") === "true")?.textContent;
}

beforeEach(() => {
  localStorage.clear();
  useSpaceStore.setState({ currentSpaceId: 5, role: "OWNER" });
  usePlaylistDetailStore.setState({ playlistId: null });
  api.favorites.list.mockResolvedValue({ list: [{ id: 1, title: "晴天", singerName: "周杰伦" }], total: 41 });
  api.favorites.remove.mockResolvedValue(undefined);
  api.playlists.list.mockResolvedValue(playlists);
  api.playlists.create.mockResolvedValue({ id: 9 });
  api.playlists.update.mockResolvedValue(undefined);
  api.playlists.uploadCover.mockResolvedValue(undefined);
  api.playlists.delete.mockResolvedValue(undefined);
  api.fetchBinary.mockRejectedValue(new Error("HTTP 404: Not Found"));
  vi.clearAllMocks();
});

describe("MyMusicPage tabs", () => {
  it.each([
    ["playlists", "歌单"],
    ["favorites", "收藏"],
    ["PLAYLISTS", "收藏"],
    [null, "收藏"],
  ])("with the stored tab %j it opens on %s and writes it back", async (stored, expected) => {
    if (stored !== null) localStorage.setItem(MY_MUSIC_TAB_KEY, stored);
    renderPage();
    expect(activeTab()).toBe(expected);
    expect(localStorage.getItem(MY_MUSIC_TAB_KEY)).toBe(expected === "歌单" ? "playlists" : "favorites");
  });

  it("a favourite's cover falls back to the record's own address when the service's fails", async () => {
    api.favorites.list.mockResolvedValue({
      list: [{ id: 1, title: "晴天", singerName: "周杰伦", coverUrl: "https://cdn.example/晴天.jpg" }],
      total: 1,
    });
    renderPage();
    await screen.findByText("晴天");
    await vi.waitFor(() => expect(screen.getByRole("img", { name: "晴天" })).toHaveAttribute("src", "https://cdn.example/晴天.jpg"));
  });

  it("the window event switches the tab while the page is shown", async () => {
    renderPage();
    act(() => void window.dispatchEvent(new CustomEvent(MY_MUSIC_TAB_EVENT, { detail: "playlists" })));
    expect(activeTab()).toBe("歌单");
    expect(localStorage.getItem(MY_MUSIC_TAB_KEY)).toBe("playlists");
    act(() => void window.dispatchEvent(new CustomEvent(MY_MUSIC_TAB_EVENT, { detail: "nonsense" })));
    expect(activeTab()).toBe("歌单");
  });

  it("the keyword filters both lists on the service and stays across tabs", async () => {
    renderPage();
    await screen.findByText("晴天");
    fireEvent.change(screen.getByPlaceholderText("搜索当前分区"), { target: { value: "夜" } });
    await vi.waitFor(() => {
      expect(api.favorites.list).toHaveBeenLastCalledWith(expect.objectContaining({ keyword: "夜", pageSize: 30 }));
      expect(api.playlists.list).toHaveBeenLastCalledWith(expect.objectContaining({ keyword: "夜", pageSize: 50 }));
    });
    fireEvent.click(screen.getByRole("tab", { name: "歌单" }));
    expect(screen.getByPlaceholderText("搜索当前分区")).toHaveValue("夜");
  });

  it("counts the favourites' total and the listed playlists", async () => {
    renderPage();
    await screen.findByText("晴天");
    expect(screen.getByText("收藏歌曲").nextSibling).toHaveTextContent("41");
    await vi.waitFor(() => expect(screen.getByText("歌单数量").nextSibling).toHaveTextContent("2"));
  });
});

describe("MyMusicPage favourites", () => {
  it("removing a favourite names it and does not play", async () => {
    renderPage();
    const row = (await screen.findByText("晴天")).closest("tr")!;
    fireEvent.click(within(row).getByTitle("取消收藏"));
    expect(await screen.findByText("已取消收藏「晴天」。")).toBeInTheDocument();
    expect(api.favorites.remove).toHaveBeenCalledWith(1);
  });
});

describe("MyMusicPage playlists", () => {
  beforeEach(() => localStorage.setItem(MY_MUSIC_TAB_KEY, "playlists"));

  it.each([
    ["", "", null],
    ["  夜间通勤 ", "  ", { name: "夜间通勤" }],
    ["夜间通勤", " 路上听 ", { name: "夜间通勤", description: "路上听" }],
  ])("creating with name %j and description %j sends %j", async (name, description, body) => {
    renderPage();
    fireEvent.click(await screen.findByRole("button", { name: /新建歌单/ }));
    const dialog = screen.getByRole("dialog", { name: "新建歌单" });
    fireEvent.change(within(dialog).getByPlaceholderText("例如：夜间通勤"), { target: { value: name } });
    fireEvent.change(within(dialog).getByPlaceholderText("可选"), { target: { value: description } });
    fireEvent.click(within(dialog).getByRole("button", { name: "创建歌单" }));
    if (body === null) {
      expect(await within(dialog).findByText("请输入歌单名称。")).toBeInTheDocument();
      expect(api.playlists.create).not.toHaveBeenCalled();
      return;
    }
    expect(await screen.findByText("歌单已创建。")).toBeInTheDocument();
    expect(api.playlists.create).toHaveBeenCalledWith(body);
    expect(JSON.stringify(api.playlists.create.mock.calls[0][0])).toBe(JSON.stringify(body));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("a card opens the playlist through the stored id", async () => {
    const onPageChange = renderPage();
    fireEvent.click(await screen.findByText("通勤精选"));
    expect(usePlaylistDetailStore.getState().playlistId).toBe(7);
    expect(onPageChange).toHaveBeenCalledWith("playlist-detail");
  });

  it("a refused cover keeps the dialog open with the service's text and saves nothing else", async () => {
    api.playlists.uploadCover.mockRejectedValue(new Error("只能上传图片文件"));
    renderPage();
    fireEvent.contextMenu((await screen.findByText("通勤精选")).closest("li")!.querySelector(".playlist-card-cover")!);
    fireEvent.click(screen.getByRole("menuitem", { name: "编辑歌单" }));
    const dialog = screen.getByRole("dialog", { name: "编辑歌单" });
    const file = new File(["not an image"], "notes.txt", { type: "text/plain" });
    fireEvent.change(within(dialog).getByLabelText("选择封面图片"), { target: { files: [file] } });
    expect(within(dialog).getByText("notes.txt")).toBeInTheDocument();
    fireEvent.change(within(dialog).getByPlaceholderText("例如：夜间通勤"), { target: { value: "新名字" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "保存歌单" }));
    expect(await within(dialog).findByRole("alert")).toHaveTextContent("只能上传图片文件");
    expect(api.playlists.update).not.toHaveBeenCalled();
    expect(screen.getByRole("dialog", { name: "编辑歌单" })).toBeInTheDocument();
  });

  it("deleting asks first, and a failure stays in the dialog", async () => {
    let fail!: (error: Error) => void;
    api.playlists.delete.mockReturnValueOnce(new Promise((_, reject) => (fail = reject)));
    renderPage();
    fireEvent.contextMenu((await screen.findByText("深夜")).closest("li")!.querySelector(".playlist-card-cover")!);
    fireEvent.click(screen.getByRole("menuitem", { name: "删除歌单" }));
    const dialog = screen.getByRole("dialog", { name: "删除歌单" });
    expect(dialog).toHaveTextContent("确定删除「深夜」吗？歌单内歌曲不会被删除。");
    fireEvent.click(within(dialog).getByRole("button", { name: "确认删除" }));
    expect(within(dialog).getByRole("button", { name: "删除中..." })).toBeDisabled();
    fireEvent.click(within(dialog).getByRole("button", { name: "取消" }));
    expect(screen.getByRole("dialog", { name: "删除歌单" })).toBeInTheDocument();
    await act(async () => fail(new Error("歌单不存在")));
    expect(within(dialog).getByRole("alert")).toHaveTextContent("歌单不存在");
    fireEvent.click(within(dialog).getByRole("button", { name: "确认删除" }));
    expect(await screen.findByText("歌单已删除。")).toBeInTheDocument();
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
