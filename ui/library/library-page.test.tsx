import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";

const api = vi.hoisted(() => ({
  songs: vi.fn(),
  singers: vi.fn(),
  albums: vi.fn(),
  favorites: { list: vi.fn(), add: vi.fn(), remove: vi.fn(), status: vi.fn() },
  playlists: { list: vi.fn(), addSongs: vi.fn() },
  downloadSong: vi.fn(),
  fetchBinary: vi.fn(),
}));

vi.mock("../client", async (original) => {
  const real = await original<typeof import("../client")>();
  return {
    ...real,
    fetchBinary: api.fetchBinary,
    SongApi: { ...real.SongApi, list: api.songs },
    SingerApi: { ...real.SingerApi, list: api.singers },
    AlbumApi: { ...real.AlbumApi, list: api.albums },
    EnumApi: {
      genres: () => Promise.resolve([{ value: "POP", label: "流行" }]),
      languages: () => Promise.resolve([{ value: "ZH", label: "国语" }]),
    },
    FavoriteApi: api.favorites,
    PlaylistApi: api.playlists,
  };
});
vi.mock("../state/download", async (original) => ({
  ...(await original<typeof import("../state/download")>()),
  downloadSong: api.downloadSong,
}));

import { playerStore, useSpaceStore, type PlayerSong } from "../state";
import { useDetailStore } from "../state/navigation-stores";
import { LibraryPage } from "./library-page";
import { openLibraryTab } from "../state/library-tab-hint";

const songs = [
  { id: 1, title: "晴天", singerName: "周杰伦", albumTitle: "叶惠美", duration: 269 },
  { id: 2, title: "夜曲", singerName: "周杰伦", albumName: "十一月的萧邦", duration: 226 },
  { id: 3, title: "无名", duration: 0 },
];
const singers = [{ id: 10, name: "周杰伦" }];
const albums = [{ id: 20, title: "叶惠美", singerName: "周杰伦" }];

function renderPage(onPageChange = vi.fn()) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <LibraryPage onPageChange={onPageChange} />
    </QueryClientProvider>,
  );
  return onPageChange;
}

beforeEach(() => {
  useSpaceStore.setState({ currentSpaceId: 5, role: "OWNER" });
  playerStore.setState({ queue: [], currentSong: null, currentIndex: -1, playing: false });
  api.songs.mockResolvedValue({ list: songs, total: 73 });
  api.singers.mockResolvedValue(singers);
  api.albums.mockResolvedValue({ list: albums, total: 9 });
  api.favorites.list.mockResolvedValue({ list: [{ id: 2, title: "夜曲" }], total: 1 });
  api.favorites.add.mockResolvedValue(undefined);
  api.favorites.remove.mockResolvedValue(undefined);
  api.playlists.list.mockResolvedValue([]);
  api.fetchBinary.mockRejectedValue(new Error("HTTP 404: Not Found"));
  vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => undefined);
});

describe("LibraryPage", () => {
  it("lists the songs of the current space with counts from the answers", async () => {
    renderPage();
    expect(screen.getByText("加载中...")).toBeInTheDocument();
    expect(await screen.findByText("晴天")).toBeInTheDocument();
    const counts = screen.getByText("云端音乐库").parentElement!;
    expect(within(counts).getByText("73")).toBeInTheDocument();
    expect(within(counts).getByText("1")).toBeInTheDocument();
    expect(within(counts).getByText("9")).toBeInTheDocument();
    expect(api.songs).toHaveBeenCalledWith(expect.objectContaining({ pageNum: 1, pageSize: 50, keyword: "" }), expect.objectContaining({ signal: expect.anything() }));
    expect(api.favorites.list).toHaveBeenCalledWith({ pageNum: 1, pageSize: 500 }, expect.objectContaining({ signal: expect.anything() }));
    const rows = screen.getAllByTitle("双击播放，右键打开更多操作");
    expect(within(rows[1]).getByText("十一月的萧邦")).toBeInTheDocument();
    expect(within(rows[2]).getAllByText("-")).toHaveLength(2);
    expect(within(rows[2]).getByText("--:--")).toBeInTheDocument();
    expect(within(rows[1]).getByRole("button", { name: "取消收藏" })).toBeInTheDocument();
  });

  it("the keyword and filters change the request", async () => {
    renderPage();
    await screen.findByText("晴天");
    await userEvent.type(screen.getByPlaceholderText("筛选当前列表"), "晴");
    expect(api.songs).toHaveBeenLastCalledWith(expect.objectContaining({ keyword: "晴" }), expect.objectContaining({ signal: expect.anything() }));
    await userEvent.click(screen.getByRole("combobox", { name: "按首字母筛选" }));
    await userEvent.click(screen.getByRole("option", { name: "Q" }));
    expect(api.songs).toHaveBeenLastCalledWith(expect.objectContaining({ keyword: "晴", initial: "Q" }), expect.objectContaining({ signal: expect.anything() }));
    expect(api.singers).toHaveBeenLastCalledWith(expect.objectContaining({ keyword: "晴", initial: "Q", pageSize: 100 }), expect.objectContaining({ signal: expect.anything() }));
    await userEvent.click(screen.getByRole("button", { name: "清除条件" }));
    expect(api.songs).toHaveBeenLastCalledWith(expect.objectContaining({ initial: "" }), expect.objectContaining({ signal: expect.anything() }));
  });

  it("a double click plays the listed page from that row as cloud songs", async () => {
    renderPage();
    await userEvent.dblClick(await screen.findByText("夜曲"));
    const state = playerStore.getState();
    expect(state.queue.map((s) => s.id)).toEqual([1, 2, 3]);
    expect(state.queue.every((s) => s.sourceType === "cloud")).toBe(true);
    expect(state.currentIndex).toBe(1);
    expect(state.playing).toBe(true);
  });

  it.each<[string, string, PlayerSong | null, boolean]>([
    ["no current song", "播放", null, false],
    ["the row's cloud song playing", "暂停", { id: 1, sourceType: "cloud", title: "晴天" }, true],
    ["the row's cloud song paused", "播放", { id: 1, sourceType: "cloud", title: "晴天" }, false],
    ["the row's song without a source tag playing", "暂停", { id: 1, title: "晴天" }, true],
    ["a local song with the row's id playing", "播放", { id: 1, sourceType: "local", title: "晴天" }, true],
    ["another cloud song playing", "播放", { id: 2, sourceType: "cloud", title: "夜曲" }, true],
  ])("with %s the first row's play button reads %s", async (_name, title, currentSong, playing) => {
    playerStore.setState({ currentSong, playing });
    renderPage();
    await screen.findByText("晴天");
    const row = screen.getAllByTitle("双击播放，右键打开更多操作")[0];
    expect(within(row).getByRole("button", { name: title })).toBeInTheDocument();
  });

  it("a favourite outside the page of 500 is added, a marked one removed", async () => {
    renderPage();
    await screen.findByText("晴天");
    const rows = screen.getAllByTitle("双击播放，右键打开更多操作");
    await userEvent.click(within(rows[0]).getByRole("button", { name: "收藏" }));
    expect(api.favorites.add).toHaveBeenCalledWith(1);
    await userEvent.click(within(rows[1]).getByRole("button", { name: "取消收藏" }));
    expect(api.favorites.remove).toHaveBeenCalledWith(2);
  });

  it.each([
    [{ songId: 1, title: "晴天", fileName: "晴天.mp3", filePath: "/d/晴天.mp3", fileSize: 3 }, "已保存「晴天」到本地"],
    [null, "已开始下载「晴天」"],
  ])("download answering %j shows %s", async (answer, message) => {
    api.downloadSong.mockResolvedValue(answer);
    renderPage();
    await screen.findByText("晴天");
    await userEvent.click(within(screen.getAllByTitle("双击播放，右键打开更多操作")[0]).getByRole("button", { name: "下载" }));
    expect(await screen.findByText(message)).toBeInTheDocument();
  });

  it("the song menu offers an editor play, play next, download, add to playlist, report and the edits", async () => {
    renderPage();
    fireEvent.contextMenu(await screen.findByText("夜曲"));
    const menu = screen.getByRole("menu");
    expect(within(menu).getAllByRole("menuitem").map((item) => item.textContent)).toEqual([
      "播放",
      "下一曲播放",
      "下载",
      "加入歌单",
      "举报",
      "重命名",
      "编辑",
      "删除歌曲",
    ]);
    await userEvent.click(within(menu).getByText("加入歌单"));
    const submenu = screen.getByRole("menu", { name: "加入歌单" });
    expect(within(submenu).getAllByRole("menuitem").map((item) => item.textContent)).toEqual(["新建歌单…"]);
    await userEvent.click(within(submenu).getByRole("menuitem", { name: "新建歌单…" }));
    expect(screen.getByRole("dialog", { name: "新建歌单" })).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "取消" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("no tooltip shows while the song menu is open, and the titles come back when it closes", async () => {
    renderPage();
    const row = (await screen.findByText("夜曲")).closest("tr")!;
    const download = within(row).getByRole("button", { name: "下载" });
    fireEvent.contextMenu(row);
    const menu = screen.getByRole("menu");
    expect(row).not.toHaveAttribute("title");
    expect(download).not.toHaveAttribute("title");
    expect(document.querySelectorAll("[title]")).toHaveLength(0);
    expect(within(menu).getByRole("menuitem", { name: "下一曲播放" })).toBeVisible();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(row).toHaveAttribute("title", "双击播放，右键打开更多操作");
    expect(download).toHaveAttribute("title", "下载");
  });

  it("adds a song to a playlist from the menu's submenu in two clicks", async () => {
    api.playlists.list.mockResolvedValue([{ id: 7, name: "通勤" }]);
    api.playlists.addSongs.mockResolvedValue(undefined);
    renderPage();
    fireEvent.contextMenu(await screen.findByText("晴天"));
    await userEvent.click(screen.getByRole("menuitem", { name: "加入歌单" }));
    await userEvent.click(within(screen.getByRole("menu", { name: "加入歌单" })).getByRole("menuitem", { name: "通勤" }));
    expect(api.playlists.addSongs).toHaveBeenCalledWith(7, [1]);
    expect(await screen.findByText("已将「晴天」加入歌单「通勤」")).toBeInTheDocument();
  });

  it("'查看歌曲' on an album shows its songs with the chip; the singers tab drops it", async () => {
    renderPage();
    await screen.findByText("晴天");
    await userEvent.click(screen.getByRole("tab", { name: "专辑" }));
    fireEvent.contextMenu(await screen.findByText("叶惠美", { selector: ".library-card-name" }));
    await userEvent.click(screen.getByRole("menuitem", { name: "查看歌曲" }));
    expect(screen.getByRole("tab", { name: "歌曲" })).toHaveAttribute("aria-selected", "true");
    expect(screen.getByText("正在查看 专辑：叶惠美")).toBeInTheDocument();
    expect(api.songs).toHaveBeenLastCalledWith(expect.objectContaining({ albumId: 20 }), expect.objectContaining({ signal: expect.anything() }));
    await userEvent.click(screen.getByRole("tab", { name: "歌手" }));
    await userEvent.click(screen.getByRole("tab", { name: "歌曲" }));
    expect(screen.queryByText(/正在查看/)).toBeNull();
  });

  it("the language filter is hidden on the albums tab but '清除条件' stays", async () => {
    renderPage();
    await screen.findByText("晴天");
    await userEvent.click(screen.getByRole("combobox", { name: "按语言筛选" }));
    await userEvent.click(screen.getByRole("option", { name: "国语" }));
    await userEvent.click(screen.getByRole("tab", { name: "专辑" }));
    expect(screen.queryByRole("combobox", { name: "按语言筛选" })).toBeNull();
    expect(screen.getByRole("button", { name: "清除条件" })).toBeInTheDocument();
    expect(api.albums).toHaveBeenLastCalledWith(expect.not.objectContaining({ language: "ZH" }), undefined, expect.objectContaining({ signal: expect.anything() }));
  });

  it("a click on a singer opens its detail page", async () => {
    const navigate = renderPage();
    await userEvent.click(screen.getByRole("tab", { name: "歌手" }));
    await userEvent.click(await screen.findByText("周杰伦", { selector: ".library-card-name" }));
    expect(useDetailStore.getState().singer?.id).toBe(10);
    expect(navigate).toHaveBeenCalledWith("library-singer-detail");
  });

  it("a viewer sees the read-only line and no editor entries", async () => {
    useSpaceStore.setState({ role: "VIEWER" });
    renderPage();
    expect(
      screen.getByText("当前空间为只读权限，可以浏览、播放、收藏、下载和维护歌单，但不能修改音乐库内容。"),
    ).toBeInTheDocument();
    await userEvent.click(screen.getByRole("tab", { name: "歌手" }));
    expect(screen.queryByText("新建歌手")).toBeNull();
    fireEvent.contextMenu(await screen.findByText("周杰伦", { selector: ".library-card-name" }));
    expect(within(screen.getByRole("menu")).getAllByRole("menuitem").map((i) => i.textContent)).toEqual([
      "进入详情",
      "查看歌曲",
      "举报",
    ]);
    await userEvent.keyboard("{Escape}");
    await userEvent.click(screen.getByRole("tab", { name: "歌曲" }));
    fireEvent.contextMenu(await screen.findByText("夜曲"));
    expect(within(screen.getByRole("menu")).getAllByRole("menuitem").map((i) => i.textContent)).toEqual([
      "播放",
      "下一曲播放",
      "下载",
      "加入歌单",
      "举报",
    ]);
  });

  it.each([
    { tab: "歌手", name: "周杰伦", entries: ["进入详情", "查看歌曲", "举报", "编辑歌手", "删除歌手"], create: "新建歌手" },
    { tab: "专辑", name: "叶惠美", entries: ["进入详情", "查看歌曲", "举报", "编辑专辑", "删除专辑"], create: "新建专辑" },
  ])("an editor on the $tab tab sees $create and the editing entries", async ({ tab, name, entries, create }) => {
    useSpaceStore.setState({ role: "EDITOR" });
    renderPage();
    await userEvent.click(screen.getByRole("tab", { name: tab }));
    fireEvent.contextMenu(await screen.findByText(name, { selector: ".library-card-name" }));
    expect(within(screen.getByRole("menu")).getAllByRole("menuitem").map((i) => i.textContent)).toEqual(entries);
    await userEvent.keyboard("{Escape}");
    await userEvent.click(screen.getByRole("button", { name: create }));
    expect(screen.getByRole("dialog", { name: create })).toBeInTheDocument();
  });

  it("opens on the hinted tab once", async () => {
    openLibraryTab("singers");
    renderPage();
    expect(screen.getByRole("tab", { name: "歌手" })).toHaveAttribute("aria-selected", "true");
    await act(async () => {});
  });

  it("a failed read shows the error text in place of the list", async () => {
    api.songs.mockRejectedValue(new Error("HTTP 500: Internal Server Error"));
    renderPage();
    expect(await screen.findByText("服务器内部错误，请查看服务端日志", { exact: false })).toBeInTheDocument();
  });
});
