import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";

const { favorites, fetchBinary, downloadSong } = vi.hoisted(() => ({
  favorites: { status: vi.fn(), add: vi.fn(), remove: vi.fn() },
  fetchBinary: vi.fn(),
  downloadSong: vi.fn(),
}));
vi.mock("../client", async (original) => ({
  ...(await original<typeof import("../client")>()),
  fetchBinary: (path: string) => fetchBinary(path),
  FavoriteApi: favorites,
}));
// The download module itself, so everything else the state index gives stays real.
vi.mock("../state/download", async (original) => ({
  ...(await original<typeof import("../state/download")>()),
  downloadSong: (song: unknown, onProgress?: (percent: number) => void) => downloadSong(song, onProgress),
}));

import { PlayerBar } from "./player-bar";
import type { PlayerSong } from "../state/player-song";
import { playerStore } from "../state/player-store";

const initial = playerStore.getState();
const cloud = (id: number, extra: Partial<PlayerSong> = {}): PlayerSong => ({
  id,
  sourceType: "cloud",
  title: `云端歌曲${id}`,
  singerName: "歌手甲",
  duration: 200,
  ...extra,
});
const local: PlayerSong = { id: "/music/本地.mp3", sourceType: "local", title: "本地歌曲", localPath: "/music/本地.mp3" };

function renderBar() {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={client}>
      <input aria-label="搜索" />
      <PlayerBar onPageChange={vi.fn()} />
    </QueryClientProvider>,
  );
}

beforeEach(() => {
  playerStore.setState({ ...initial, queue: [], nextUpQueue: [], currentSong: null, currentIndex: -1, playing: false });
  fetchBinary.mockReset();
  fetchBinary.mockRejectedValue(new Error("HTTP 404: Not Found"));
  favorites.status.mockResolvedValue({ favorited: false });
  favorites.add.mockResolvedValue(undefined);
  downloadSong.mockReset();
  vi.spyOn(HTMLMediaElement.prototype, "play").mockResolvedValue(undefined);
  vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => undefined);
  vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => undefined);
});

describe("PlayerBar", () => {
  it("without a song shows its empty texts and disables the transport", () => {
    renderBar();
    expect(screen.getByText("未选择歌曲")).toBeInTheDocument();
    expect(screen.getByText("从云端或本地音乐库选择一首歌")).toBeInTheDocument();
    for (const name of ["上一曲", "下一曲", "播放/暂停", "打开沉浸播放页"]) {
      expect(screen.getByRole("button", { name })).toBeDisabled();
    }
    expect(screen.getAllByText("--:--")).toHaveLength(2);
  });

  it("says each new song once in a polite live region, and not the song it starts with", () => {
    playerStore.setState({ queue: [cloud(1), cloud(2)], currentSong: cloud(1), currentIndex: 0 });
    const { container } = renderBar();
    const region = container.querySelector<HTMLElement>(".visually-hidden[aria-live]")!;
    expect(region).toHaveAttribute("aria-live", "polite");
    expect(region).toHaveTextContent("");
    act(() => playerStore.getState().playNext());
    expect(region).toHaveTextContent("正在播放：云端歌曲2 - 歌手甲");
    act(() => playerStore.getState().togglePlaying());
    expect(region).toHaveTextContent("正在播放：云端歌曲2 - 歌手甲");
    act(() => playerStore.getState().setQueueAndPlay([local]));
    expect(region).toHaveTextContent("正在播放：本地歌曲 - 未知歌手");
  });

  it("progress and volume are sliders that read their values as text", async () => {
    playerStore.setState({ queue: [cloud(1)], currentSong: cloud(1), currentIndex: 0, currentTime: 83, duration: 245, volume: 0.456 });
    renderBar();
    expect(screen.getByRole("slider", { name: "播放进度" })).toHaveAttribute("aria-valuetext", "01:23 / 04:05");
    await userEvent.click(screen.getByRole("button", { name: "音量" }));
    expect(screen.getByRole("slider", { name: "音量" })).toHaveAttribute("aria-valuetext", "46%");
  });

  it("a local song shows neither favourite nor download; a cloud song shows both", async () => {
    renderBar();
    act(() => playerStore.getState().setQueueAndPlay([local]));
    expect(screen.queryByRole("button", { name: "收藏" })).toBeNull();
    expect(screen.queryByRole("button", { name: "下载" })).toBeNull();
    expect(screen.getByText("未知歌手")).toBeInTheDocument();
    act(() => playerStore.getState().setQueueAndPlay([cloud(1)]));
    expect(await screen.findByRole("button", { name: "收藏" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "下载" })).toBeInTheDocument();
  });

  it.each<[string, boolean, PlayerSong]>([
    ["a cloud song", true, cloud(3)],
    ["a song without a source tag", true, { id: 4, title: "未标记" }],
    ["a local copy of a cloud song", false, { ...local, cloudSongId: 5 }],
    ["a local song", false, local],
  ])("%s shows favourite and download: %s", async (_name, shown, song) => {
    renderBar();
    act(() => playerStore.getState().setQueueAndPlay([song]));
    await waitFor(() => expect(!!screen.queryByRole("button", { name: "下载" })).toBe(shown));
    expect(!!screen.queryByRole("button", { name: "收藏" })).toBe(shown);
  });

  it("shows a favourite as active and removes it on click", async () => {
    favorites.status.mockResolvedValue({ favorited: true });
    favorites.remove.mockResolvedValue(undefined);
    renderBar();
    act(() => playerStore.getState().setQueueAndPlay([cloud(3)]));
    const button = await screen.findByRole("button", { name: "取消收藏" });
    await userEvent.click(button);
    expect(favorites.remove).toHaveBeenCalledWith(3);
  });

  it.each([
    ["a saved file", { songId: 1, title: "x", fileName: "x.mp3", filePath: "/x.mp3", fileSize: 1 }, "已保存到本地"],
    ["browser preview", null, "已开始下载"],
  ])("download with %s shows its message", async (_name, answer, message) => {
    downloadSong.mockResolvedValue(answer);
    renderBar();
    act(() => playerStore.getState().setQueueAndPlay([cloud(1)]));
    await userEvent.click(screen.getByRole("button", { name: "下载" }));
    expect(await screen.findByText(message)).toBeInTheDocument();
  });

  it("a running download shows its progress in the meta line, then its outcome; a second press starts nothing", async () => {
    let finish: (record: null) => void = () => undefined;
    let report: (percent: number) => void = () => undefined;
    downloadSong.mockImplementation(
      (_song: unknown, onProgress: (percent: number) => void) =>
        new Promise((resolve) => {
          report = onProgress;
          finish = resolve;
        }),
    );
    renderBar();
    act(() => playerStore.getState().setQueueAndPlay([cloud(1)]));
    await userEvent.click(screen.getByRole("button", { name: "下载" }));
    act(() => report(45));
    expect(screen.getByRole("status")).toHaveTextContent("下载中 45%");
    await userEvent.click(screen.getByRole("button", { name: "下载" }));
    expect(downloadSong).toHaveBeenCalledTimes(1);
    await act(async () => finish(null));
    expect(await screen.findByText("已开始下载")).toBeInTheDocument();
    expect(screen.queryByText(/下载中/)).toBeNull();
  });

  it("a failed download shows the error text", async () => {
    downloadSong.mockRejectedValue(new Error("HTTP 500: Internal Server Error"));
    renderBar();
    act(() => playerStore.getState().setQueueAndPlay([cloud(1)]));
    await userEvent.click(screen.getByRole("button", { name: "下载" }));
    expect(await screen.findByText(/^下载失败：/)).toBeInTheDocument();
  });

  it("the mode popover lists the four modes and sets one", async () => {
    renderBar();
    await userEvent.click(screen.getByRole("button", { name: "列表循环" }));
    const menu = screen.getByRole("menu", { name: "播放模式" });
    expect(within(menu).getAllByRole("menuitemradio").map((item) => item.textContent)).toEqual([
      "列表循环",
      "单曲循环",
      "随机播放",
      "顺序播放",
    ]);
    await userEvent.click(within(menu).getByText("随机播放"));
    expect(playerStore.getState().playMode).toBe("random");
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("the volume popover shows the rounded percentage and closes on an outside press", async () => {
    playerStore.setState({ volume: 0.456 });
    renderBar();
    await userEvent.click(screen.getByRole("button", { name: "音量" }));
    expect(screen.getByText("46%")).toBeInTheDocument();
    fireEvent.pointerDown(document.body);
    expect(screen.queryByText("46%")).toBeNull();
  });
});

describe("PlayerBar > the song's length", () => {
  it.each([
    ["an element length that only differs by rounding shows the list's time", 16, 15.6, "00:16"],
    ["a record matching the element shows it", 200, 200, "03:20"],
    ["a record far from the real length gives way to the element", 180, 200.4, "03:20"],
    ["a song without a recorded length shows the element's", undefined, 15.6, "00:15"],
    ["nothing measured yet shows the record", 16, 0, "00:16"],
  ])("%s", (_name, recorded, measured, shown) => {
    renderBar();
    act(() => playerStore.getState().setQueueAndPlay([cloud(1, { duration: recorded })]));
    act(() => playerStore.getState().setDuration(measured));
    const times = screen.getAllByText(/^\d\d:\d\d$|^--:--$/).map((element) => element.textContent);
    expect(times[times.length - 1]).toBe(shown);
  });
});

describe("queue panel", () => {
  it("lists the queue with next-up badges and plays a row on double click", async () => {
    renderBar();
    act(() => {
      playerStore.getState().setQueueAndPlay([cloud(1), cloud(2), cloud(3), cloud(4)]);
      playerStore.getState().playNextAfterCurrent(cloud(3));
      playerStore.getState().playNextAfterCurrent(cloud(4));
      playerStore.getState().toggleQueue(true);
    });
    const panel = screen.getByRole("complementary", { name: "播放队列" });
    expect(within(panel).getByText("4 首歌曲")).toBeInTheDocument();
    const rows = within(panel).getAllByRole("listitem");
    expect(rows.map((row) => row.title)).toEqual(["双击播放", "双击播放 · 下一曲", "双击播放 · 待播 2", "双击播放"]);
    expect(rows[0]).toHaveClass("is-active");
    await userEvent.dblClick(rows[3]);
    expect(playerStore.getState().currentSong?.id).toBe(2);
  });

  it("the remove button takes the row out without playing it", async () => {
    renderBar();
    act(() => {
      playerStore.getState().setQueueAndPlay([cloud(1), cloud(2)]);
      playerStore.getState().toggleQueue(true);
    });
    const panel = screen.getByRole("complementary", { name: "播放队列" });
    await userEvent.dblClick(within(panel).getAllByRole("button", { name: "移出队列" })[1]);
    expect(playerStore.getState().queue.map((s) => s.id)).toEqual([1]);
    expect(playerStore.getState().currentSong?.id).toBe(1);
  });

  it("shows its empty text and closes on a press outside it and the queue button", async () => {
    renderBar();
    act(() => playerStore.getState().toggleQueue(true));
    expect(screen.getByText("播放队列还是空的。")).toBeInTheDocument();
    fireEvent.pointerDown(screen.getByText("播放队列还是空的。"));
    expect(playerStore.getState().queueOpen).toBe(true);
    fireEvent.pointerDown(document.body);
    expect(playerStore.getState().queueOpen).toBe(false);
  });
});

describe("keyboard shortcuts", () => {
  it("Escape closes the immersive player first, then the queue panel", () => {
    renderBar();
    act(() => {
      playerStore.getState().toggleImmersive(true);
      playerStore.getState().toggleQueue(true);
    });
    fireEvent.keyDown(window, { key: "Escape" });
    expect(playerStore.getState()).toMatchObject({ immersiveOpen: false, queueOpen: true });
    fireEvent.keyDown(window, { key: "Escape" });
    expect(playerStore.getState().queueOpen).toBe(false);
  });

  it.each([
    ["play mode", "列表循环", () => screen.queryByRole("menu", { name: "播放模式" })],
    ["volume", "音量", () => screen.queryByRole("slider", { name: "音量" })],
  ])("Escape with the %s menu open in the immersive player closes only the menu", async (_, button, menu) => {
    playerStore.setState({ currentSong: cloud(1), queue: [cloud(1)], currentIndex: 0 });
    renderBar();
    act(() => playerStore.getState().toggleImmersive(true));
    const overlay = screen.getByRole("dialog", { name: "沉浸播放页" });
    await userEvent.click(within(overlay).getByRole("button", { name: button }));
    expect(menu()).not.toBeNull();
    await userEvent.keyboard("{Escape}");
    expect(menu()).toBeNull();
    expect(playerStore.getState().immersiveOpen).toBe(true);
    await userEvent.keyboard("{Escape}");
    expect(playerStore.getState().immersiveOpen).toBe(false);
  });

  it("Space toggles playing, but not while typing into a text box", async () => {
    renderBar();
    act(() => playerStore.getState().setQueueAndPlay([cloud(1)]));
    act(() => playerStore.getState().setPlaying(false));
    const input = screen.getByRole("textbox", { name: "搜索" });
    await userEvent.type(input, " ");
    expect(playerStore.getState().playing).toBe(false);
    expect(input).toHaveValue(" ");
    const event = new KeyboardEvent("keydown", { key: " ", code: "Space", cancelable: true });
    act(() => void window.dispatchEvent(event));
    expect(playerStore.getState().playing).toBe(true);
    expect(event.defaultPrevented).toBe(true);
  });

  it("Space without a song is left alone", () => {
    renderBar();
    const event = new KeyboardEvent("keydown", { key: " ", code: "Space", cancelable: true });
    window.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
    expect(playerStore.getState().playing).toBe(false);
  });

  it("ArrowRight near the end seeks to the end; ArrowLeft goes back five seconds", () => {
    renderBar();
    act(() => playerStore.getState().setQueueAndPlay([local]));
    const audio = document.querySelector("audio")!;
    Object.defineProperty(audio, "duration", { configurable: true, value: 100 });
    audio.currentTime = 97;
    fireEvent.keyDown(window, { key: "ArrowRight" });
    expect(audio.currentTime).toBe(100);
    expect(playerStore.getState().currentTime).toBe(100);
    fireEvent.keyDown(window, { key: "ArrowLeft" });
    expect(audio.currentTime).toBe(95);
  });

  it("media keys go to previous and next", () => {
    renderBar();
    act(() => playerStore.getState().setQueueAndPlay([cloud(1), cloud(2), cloud(3)]));
    act(() => void fireEvent.keyDown(window, { key: "MediaTrackNext" }));
    expect(playerStore.getState().currentIndex).toBe(1);
    act(() => void fireEvent.keyDown(window, { key: "MediaTrackPrevious" }));
    expect(playerStore.getState().currentIndex).toBe(0);
  });
});

describe("desktop lyrics preview", () => {
  it("shows the current line outside the desktop host", () => {
    renderBar();
    act(() => {
      playerStore.getState().setQueueAndPlay([cloud(1, { lyricText: "[00:01]第一句\n[00:05]第二句" })]);
      playerStore.getState().toggleDesktopLyrics(true);
      playerStore.setState({ currentTime: 6 });
    });
    const preview = screen.getByRole("region", { name: "桌面歌词" });
    expect(within(preview).getByText("第二句")).toBeInTheDocument();
    act(() => playerStore.getState().setQueueAndPlay([cloud(2)]));
    expect(within(screen.getByRole("region", { name: "桌面歌词" })).getByText("暂无歌词")).toBeInTheDocument();
  });
});

describe("progress row", () => {
  const commits = () => {
    let count = 0;
    const slider = () => screen.getByRole("slider", { name: "播放进度" });
    const observer = new MutationObserver((records) => void (count += records.length));
    observer.observe(slider().parentElement!, { subtree: true, attributes: true, characterData: true, childList: true });
    return { count: () => count, stop: () => observer.disconnect() };
  };

  it("changes only when the shown second changes", async () => {
    renderBar();
    act(() => {
      playerStore.getState().setQueueAndPlay([cloud(1, { duration: 2000 })]);
      playerStore.getState().setDuration(2000);
      playerStore.getState().setCurrentTime(10.1);
    });
    await act(async () => {});
    const watched = commits();
    act(() => playerStore.getState().setCurrentTime(10.4));
    act(() => playerStore.getState().setCurrentTime(10.8));
    await act(async () => {});
    expect(watched.count()).toBe(0);
    act(() => playerStore.getState().setCurrentTime(11.1));
    await act(async () => {});
    expect(watched.count()).toBeGreaterThan(0);
    expect(screen.getAllByText("00:11").length).toBeGreaterThan(0);
    watched.stop();
  });

  it("stands still while the page is hidden and shows the position once visible again", async () => {
    renderBar();
    act(() => {
      playerStore.getState().setQueueAndPlay([cloud(1)]);
      playerStore.getState().setDuration(200);
      playerStore.getState().setCurrentTime(5);
    });
    await act(async () => {});
    const visibility = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    const watched = commits();
    act(() => playerStore.getState().setCurrentTime(42));
    await act(async () => {});
    expect(watched.count()).toBe(0);
    visibility.mockReturnValue("visible");
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    expect(screen.getByText("00:42")).toBeInTheDocument();
    watched.stop();
    visibility.mockRestore();
  });
});
