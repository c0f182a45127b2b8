import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";

const api = vi.hoisted(() => ({
  songs: vi.fn(),
  albums: vi.fn(),
  singerDetail: vi.fn(),
  albumDetail: vi.fn(),
  favorites: { list: vi.fn(), add: vi.fn(), remove: vi.fn() },
  fetchBinary: vi.fn(),
}));

vi.mock("../client", async (original) => {
  const real = await original<typeof import("../client")>();
  return {
    ...real,
    fetchBinary: api.fetchBinary,
    SongApi: { ...real.SongApi, list: api.songs },
    AlbumApi: { ...real.AlbumApi, list: api.albums, detail: api.albumDetail },
    SingerApi: { ...real.SingerApi, detail: api.singerDetail },
    FavoriteApi: { ...real.FavoriteApi, ...api.favorites },
  };
});

import { playerStore, useSpaceStore } from "../state";
import { readStoredDetailTarget, useDetailStore } from "../state/navigation-stores";
import { useAlbumIntentStore } from "../state/album-intent-store";
import { DetailPage } from "./detail-page";
import type { DetailKind } from "./use-detail-data";

const singer = { id: 10, name: "陈一舟", genre: "流行", intro: "" };
const album = { id: 20, title: "晨光序曲", singerId: 10, singerName: "陈一舟", publishYear: 2021 };
const songs = [
  { id: 1, title: "清晨的风", singerName: "陈一舟", albumTitle: "晨光序曲", duration: 180 },
  { id: 2, title: "远方", singerName: "陈一舟", albumTitle: "晨光序曲", duration: 200 },
];

function renderPage(kind: DetailKind, onPageChange = vi.fn()) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <DetailPage kind={kind} onPageChange={onPageChange} />
    </QueryClientProvider>,
  );
  return onPageChange;
}

beforeEach(() => {
  vi.clearAllMocks();
  useSpaceStore.setState({ currentSpaceId: 5, role: "OWNER" });
  localStorage.clear();
  useDetailStore.setState({ singer: null, album: null, target: null });
  useAlbumIntentStore.setState({ intent: null });
  playerStore.setState({ queue: [], currentSong: null, currentIndex: -1, playing: false });
  api.songs.mockResolvedValue({ list: songs, total: 2 });
  api.albums.mockResolvedValue([album]);
  api.favorites.list.mockResolvedValue({ list: [], total: 0 });
  api.fetchBinary.mockRejectedValue(new Error("HTTP 404: Not Found"));
  vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => undefined);
});

describe("DetailPage", () => {
  it.each([
    ["singer", { singer: null, album }],
    ["album", { singer, album: null }],
    ["album", { singer: null, album: null }],
  ] as const)("the %s page without its kind of item shows only the missing-item text", (kind, stored) => {
    useDetailStore.setState(stored);
    const onPageChange = renderPage(kind);
    expect(screen.getByText("没有找到要展示的详情，请从云端音乐库重新进入。")).toBeInTheDocument();
    expect(api.songs).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "返回云端音乐库" }));
    expect(onPageChange).toHaveBeenCalledWith("library");
  });

  it.each([
    ["singer", singer, "陈一舟", "music.detailTarget", '{"kind":"singer","id":10}'],
    ["album", album, "晨光序曲", "music.detailTarget", '{"kind":"album","id":20}'],
  ] as const)("a %s page opened again after a restart reads its item by the kept id", async (kind, record, name, key, stored) => {
    if (kind === "singer") useDetailStore.getState().openSinger(record as typeof singer);
    else useDetailStore.getState().openAlbum(record as typeof album);
    expect(localStorage.getItem(key)).toBe(stored);
    // A restart: the records are gone, the stored ids come back.
    useDetailStore.setState({ singer: null, album: null, target: readStoredDetailTarget() });
    api.singerDetail.mockResolvedValue(singer);
    api.albumDetail.mockResolvedValue(album);
    renderPage(kind);
    expect(await screen.findByRole("heading", { name })).toBeInTheDocument();
    expect(kind === "singer" ? api.singerDetail : api.albumDetail).toHaveBeenCalledWith(record.id);
    expect(screen.queryByText("没有找到要展示的详情，请从云端音乐库重新进入。")).toBeNull();
  });

  it("a kept id the service no longer knows shows the missing-item text with the way back", async () => {
    useDetailStore.setState({ singer: null, album: null, target: { kind: "album", id: 99 } });
    api.albumDetail.mockRejectedValue(new Error("专辑不存在"));
    const onPageChange = renderPage("album");
    fireEvent.click(await screen.findByRole("button", { name: "返回云端音乐库" }));
    expect(screen.getByText("没有找到要展示的详情，请从云端音乐库重新进入。")).toBeInTheDocument();
    expect(onPageChange).toHaveBeenCalledWith("library");
  });

  it("clearing the detail target removes the kept ids", () => {
    useDetailStore.getState().openSinger(singer);
    useDetailStore.getState().clear();
    expect(localStorage.getItem("music.detailTarget")).toBeNull();
    expect(useDetailStore.getState().target).toBeNull();
  });

  it("a singer opens on its albums, and an album card opens the album page", async () => {
    useDetailStore.getState().openSinger(singer);
    const onPageChange = renderPage("singer");
    expect(screen.getByText("暂无歌手简介")).toBeInTheDocument();
    expect(screen.getByRole("tab", { name: "专辑" })).toHaveAttribute("aria-selected", "true");
    fireEvent.click(await screen.findByText("晨光序曲"));
    expect(useDetailStore.getState()).toMatchObject({ album, singer: null });
    expect(onPageChange).toHaveBeenCalledWith("library-album-detail");
    expect(api.songs).toHaveBeenCalledWith({ pageNum: 1, pageSize: 80, singerId: 10 });
    expect(api.albums).toHaveBeenCalledWith("", 10);
  });

  it("an album shows its songs without tabs and plays the filtered list", async () => {
    useDetailStore.getState().openAlbum(album);
    renderPage("album");
    await screen.findByText("远方");
    expect(screen.queryByRole("tab")).toBeNull();
    expect(api.songs).toHaveBeenCalledWith({ pageNum: 1, pageSize: 80, albumId: 20 });
    expect(api.albums).not.toHaveBeenCalled();
    fireEvent.change(screen.getByPlaceholderText("搜索歌曲、歌手或专辑"), { target: { value: " 远 " } });
    fireEvent.click(screen.getByRole("button", { name: /播放全部/ }));
    expect(playerStore.getState().queue.map((song) => song.title)).toEqual(["远方"]);
    expect(playerStore.getState().currentSong).toMatchObject({ id: 2, sourceType: "cloud" });
  });

  it.each([
    ["OWNER", "can", true],
    ["EDITOR", "can", true],
    ["VIEWER", "cannot", false],
  ])("on an album page an %s member %s add songs", async (role, _, canAdd) => {
    useSpaceStore.setState({ role });
    useDetailStore.getState().openAlbum(album);
    const onPageChange = renderPage("album");
    await screen.findByText("远方");
    const note = screen.queryByText("当前空间为只读权限，不能向专辑新增歌曲。");
    const button = screen.queryByRole("button", { name: /新增歌曲/ });
    expect(!!button).toBe(canAdd);
    expect(!!note).toBe(!canAdd);
    if (!button) return;
    fireEvent.click(button);
    expect(useAlbumIntentStore.getState().intent).toEqual({
      type: "album",
      albumId: 20,
      albumTitle: "晨光序曲",
      singerId: 10,
      singerName: "陈一舟",
    });
    expect(onPageChange).toHaveBeenCalledWith("upload");
  });

  it("a failed song read shows its text in place of the list", async () => {
    api.songs.mockRejectedValue(new Error("专辑不存在"));
    useDetailStore.getState().openAlbum(album);
    renderPage("album");
    expect(await screen.findByText("专辑不存在")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: /播放全部/ })).toBeNull();
    const tags = document.querySelector(".detail-tags")!;
    expect(within(tags as HTMLElement).getByText("2021")).toBeInTheDocument();
  });

  it.each([
    ["an album's song rows", "album", "清晨的风", "https://cdn.example/晨光.jpg"],
    ["a singer's album cards", "singer", "晨光序曲", "https://cdn.example/album-20.jpg"],
  ] as const)("%s fall back to the record's own cover when the service's fails", async (_name, kind, name, address) => {
    api.songs.mockResolvedValue({ list: songs.map((song) => ({ ...song, fullCoverUrl: "https://cdn.example/晨光.jpg" })), total: 2 });
    api.albums.mockResolvedValue([{ ...album, coverUrl: "https://cdn.example/album-20.jpg" }]);
    if (kind === "singer") useDetailStore.getState().openSinger(singer);
    else useDetailStore.getState().openAlbum(album);
    renderPage(kind);
    await screen.findAllByText(name);
    await waitFor(() => expect(screen.getAllByRole("img", { name }).map((image) => image.getAttribute("src"))).toContain(address));
  });
});
