import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";

const api = vi.hoisted(() => ({
  favorites: { status: vi.fn(), add: vi.fn(), remove: vi.fn() },
  playlists: vi.fn(),
  fetchBinary: vi.fn(),
  downloadSong: vi.fn(),
}));
vi.mock("../client", async (original) => {
  const real = await original<typeof import("../client")>();
  return {
    ...real,
    fetchBinary: (path: string) => api.fetchBinary(path),
    FavoriteApi: api.favorites,
    PlaylistApi: { ...real.PlaylistApi, list: api.playlists },
  };
});
vi.mock("../state/download", async (original) => ({
  ...(await original<typeof import("../state/download")>()),
  downloadSong: (song: unknown) => api.downloadSong(song),
}));

import { PlayerBar } from "./player-bar";
import { playerStore } from "../state";

const initial = playerStore.getState();

beforeEach(() => {
  playerStore.setState({ ...initial, queue: [], nextUpQueue: [], currentSong: null, currentIndex: -1, playing: false });
  api.fetchBinary.mockRejectedValue(new Error("HTTP 404: Not Found"));
  api.favorites.status.mockResolvedValue({ favorited: false });
  api.favorites.add.mockResolvedValue(undefined);
  api.playlists.mockResolvedValue([{ id: 3, name: "通勤" }]);
  api.downloadSong.mockResolvedValue(null);
  vi.spyOn(HTMLMediaElement.prototype, "play").mockResolvedValue(undefined);
  vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => undefined);
  vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => undefined);
});

function openOverlay() {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <PlayerBar onPageChange={vi.fn()} />
    </QueryClientProvider>,
  );
  act(() => {
    playerStore.getState().setQueueAndPlay([{ id: 1, sourceType: "cloud", title: "晴天", singerName: "周杰伦", duration: 200 }]);
    playerStore.setState({ immersiveOpen: true });
  });
  return within(screen.getByRole("dialog", { name: "沉浸播放页" }));
}

describe("ImmersivePlayer > the playlist pop-over", () => {
  it.each(["收藏", "下载"])("closes when %s beside it is pressed", async (label) => {
    const overlay = openOverlay();
    fireEvent.click(overlay.getByRole("button", { name: "加入歌单" }));
    expect(await overlay.findByRole("menu", { name: "加入歌单" })).toBeInTheDocument();
    const beside = await overlay.findByRole("button", { name: label });
    fireEvent.pointerDown(beside);
    expect(overlay.queryByRole("menu", { name: "加入歌单" })).toBeNull();
  });

  it("stays open for a press inside it", async () => {
    const overlay = openOverlay();
    fireEvent.click(overlay.getByRole("button", { name: "加入歌单" }));
    const menu = await overlay.findByRole("menu", { name: "加入歌单" });
    fireEvent.pointerDown(await within(menu).findByText("通勤"));
    expect(overlay.getByRole("menu", { name: "加入歌单" })).toBeInTheDocument();
  });
});
