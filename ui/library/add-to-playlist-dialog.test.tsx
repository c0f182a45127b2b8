import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactElement } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";

const { addSongs } = vi.hoisted(() => ({ addSongs: vi.fn() }));
vi.mock("../client", async (original) => {
  const actual = await original<typeof import("../client")>();
  return { ...actual, PlaylistApi: { ...actual.PlaylistApi, addSongs } };
});

import type { Playlist, Song } from "../client";
import { AddToPlaylistDialog } from "./add-to-playlist-dialog";

const song = { id: 11, title: "晴天" } as Song;
const playlists = [
  { id: 5, name: "通勤" },
  { id: 6, name: "夜跑" },
] as Playlist[];
const NO_PLAYLISTS = "当前空间还没有歌单，请先到“我的音乐”中新建歌单。";

function setup() {
  const client = new QueryClient();
  const onAdded = vi.fn();
  const view = (props: Partial<Parameters<typeof AddToPlaylistDialog>[0]>): ReactElement => (
    <QueryClientProvider client={client}>
      <AddToPlaylistDialog songs={[song]} playlists={undefined} onClose={() => {}} onAdded={onAdded} {...props} />
    </QueryClientProvider>
  );
  return { view, onAdded };
}

beforeEach(() => {
  addSongs.mockReset();
  addSongs.mockResolvedValue(undefined);
});

describe("AddToPlaylistDialog", () => {
  it.each<[string, Partial<Parameters<typeof AddToPlaylistDialog>[0]>, string]>([
    ["while the playlists load", { loading: true }, "加载中..."],
    ["after a failed read", { loadError: new Error("HTTP 500: 服务暂时不可用") }, "服务暂时不可用"],
  ])("%s it says so instead of claiming the space has no playlists", (_case, props, text) => {
    const { view } = setup();
    render(view(props));
    expect(screen.getByText(text)).toBeInTheDocument();
    expect(screen.queryByText(NO_PLAYLISTS)).toBeNull();
    expect(screen.getByRole("button", { name: "加入歌单" })).toBeDisabled();
  });

  it("opened before the playlists arrive, it starts on the first one when they do", async () => {
    const { view, onAdded } = setup();
    const { rerender } = render(view({ loading: true }));
    rerender(view({ playlists }));
    expect(screen.getByRole("combobox", { name: "选择歌单" })).toHaveTextContent("通勤");
    await userEvent.click(screen.getByRole("button", { name: "加入歌单" }));
    await waitFor(() => expect(onAdded).toHaveBeenCalledWith("已将「晴天」加入歌单"));
    expect(addSongs).toHaveBeenCalledWith(5, [11]);
    expect(screen.queryByText("请先选择一个歌单")).toBeNull();
  });

  it("an empty list read successfully shows the no-playlists hint", () => {
    const { view } = setup();
    render(view({ playlists: [] }));
    expect(screen.getByText(NO_PLAYLISTS)).toBeInTheDocument();
  });
});

describe("AddToPlaylistDialog > Escape", () => {
  it("closes it, except while the song is being added", async () => {
    let answer: () => void = () => undefined;
    addSongs.mockImplementation(() => new Promise<void>((resolve) => (answer = resolve)));
    const onClose = vi.fn();
    const { view } = setup();
    render(view({ playlists, onClose }));
    await userEvent.click(screen.getByRole("button", { name: "加入歌单" }));
    await userEvent.keyboard("{Escape}");
    expect(onClose).not.toHaveBeenCalled();
    answer();
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1));
    await waitFor(() => expect(screen.getByRole("button", { name: "加入歌单" })).toBeEnabled());
    await userEvent.keyboard("{Escape}");
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
