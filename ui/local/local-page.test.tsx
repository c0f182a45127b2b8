import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AudioFileEntry } from "../host";
import { playerStore } from "../state/player-store";
import { useDownloadHistoryStore } from "../state";
import { installFakeHost, type FakeHost } from "../state/fake-host";
import { LocalPage } from "./local-page";
import { useLocalMusicStore } from "../state/local-songs";
import { METADATA_DB } from "../state/metadata-cache";
import { apicFrame, id3, textFrame } from "../state/tag-fixtures";
import { clearParseCache } from "../state/tag-reader";

let host: FakeHost;

function entry(path: string, extra: Partial<AudioFileEntry> = {}): AudioFileEntry {
  const fileName = path.split("/").pop() ?? "";
  return { path, fileName, fileSize: 2048, modifiedAt: 7, fileFormat: fileName.split(".").pop() ?? "", lyricPath: null, lyricBytes: null, title: null, singer: null, album: null, ...extra };
}

beforeEach(async () => {
  await new Promise<void>((resolve) => {
    const req = indexedDB.deleteDatabase(METADATA_DB);
    req.onsuccess = req.onerror = req.onblocked = () => resolve();
  });
  clearParseCache();
  host = installFakeHost();
  vi.spyOn(URL, "createObjectURL").mockImplementation(() => "blob:cover");
  vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => undefined);
  // Media elements never load in this document: every probe times out at once.
  vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => undefined);
  useLocalMusicStore.setState({ songs: [], currentDirectory: "", saveError: "" });
  useDownloadHistoryStore.setState({ records: [] });
  host.files.set("/m/周杰伦/叶惠美/晴天.mp3", id3([textFrame("TIT2", "晴天"), apicFrame("image/jpeg", Uint8Array.from([1, 2]))]));
  host.files.set("/m/Singer A/Album B/Singer A - Song C.mp3", new Uint8Array(64));
  host.scans.set("/m", {
    directory: "/m",
    entries: [
      entry("/m/周杰伦/叶惠美/晴天.mp3"),
      entry("/m/Singer A/Album B/Singer A - Song C.mp3", { lyricBytes: Uint8Array.from([0xc4, 0xe3, 0xba, 0xc3]) }),
      entry("/m/Singer A/Album B/gone.flac"),
    ],
  });
});
afterEach(() => host.remove());

function rows() {
  return screen.queryAllByRole("row").filter((row) => row.classList.contains("library-song-row"));
}

describe("local tab in the desktop host", { timeout: 30_000 }, () => {
  it("a cancelled folder dialog changes nothing and says nothing", async () => {
    render(<LocalPage />);
    await userEvent.click(screen.getByRole("button", { name: /选择目录/ }));
    await waitFor(() => expect(screen.getByRole("button", { name: /选择目录/ })).toBeEnabled());
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.getByText("暂无本地音乐，请先选择音乐文件夹。")).toBeInTheDocument();
  });

  it("scans a folder into named rows with tags, sidecar lyrics and a cover; a vanished file keeps its file name", async () => {
    host.pick = "/m";
    render(<LocalPage />);
    await userEvent.click(screen.getByRole("button", { name: /选择目录/ }));
    expect(await screen.findByText("已扫描 3 首本地歌曲。")).toBeInTheDocument();
    await waitFor(() => expect(useLocalMusicStore.getState().songs.every((song) => song.localMetadataKey)).toBe(true));
    expect(rows().map((row) => within(row).getAllByRole("cell")[0].textContent)).toEqual(["晴天周杰伦", "Song CSinger A", "goneSinger A"]);
    const songs = useLocalMusicStore.getState().songs;
    expect(songs[0].coverUrl).toBe("blob:cover");
    expect(songs[1].lyricText).toBe("你好");
    expect(screen.getByText("当前目录：/m")).toBeInTheDocument();
    expect(rows()[0]).toHaveAttribute("title", "/m/周杰伦/叶惠美/晴天.mp3\n双击播放");
  });

  it("rescans the current folder, filters, and plays the filtered list", async () => {
    useLocalMusicStore.setState({ currentDirectory: "/m" });
    render(<LocalPage />);
    await userEvent.click(screen.getByRole("button", { name: "重新扫描" }));
    expect(await screen.findByText("重新扫描完成，共 3 首本地歌曲。")).toBeInTheDocument();
    await userEvent.type(screen.getByPlaceholderText("搜索本地歌曲、歌手、专辑"), "singer a");
    expect(screen.getByText("当前显示 2 首")).toBeInTheDocument();
    const play = vi.spyOn(playerStore.getState(), "setQueueAndPlay").mockImplementation(() => undefined);
    await userEvent.dblClick(rows()[1]);
    expect(play).toHaveBeenCalledWith(expect.arrayContaining([expect.objectContaining({ title: "gone" })]), 1);
    expect(play.mock.calls[0][0]).toHaveLength(2);
    await userEvent.clear(screen.getByPlaceholderText("搜索本地歌曲、歌手、专辑"));
    await userEvent.type(screen.getByPlaceholderText("搜索本地歌曲、歌手、专辑"), "zzz");
    expect(screen.getByText("没有匹配的本地音乐。")).toBeInTheDocument();
  });

  it("a folder that no longer exists shows the error and keeps the list", async () => {
    useLocalMusicStore.setState({ currentDirectory: "/gone", songs: [{ id: "/x.mp3", sourceType: "local", localPath: "/x.mp3", title: "x", duration: 3 }] });
    render(<LocalPage />);
    await userEvent.click(screen.getByRole("button", { name: "重新扫描" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("目录不存在");
    expect(useLocalMusicStore.getState().songs).toHaveLength(1);
  });

  it("after a restart brings covers back from the metadata cache without reading files again", async () => {
    host.pick = "/m";
    const first = render(<LocalPage />);
    await userEvent.click(screen.getByRole("button", { name: /选择目录/ }));
    await screen.findByText("已扫描 3 首本地歌曲。");
    await waitFor(() => expect(useLocalMusicStore.getState().songs[0].coverUrl).toBe("blob:cover"));
    first.unmount();
    const stripped = useLocalMusicStore.getState().songs.map(({ coverUrl: _c, lyricText: _l, ...rest }) => rest);
    useLocalMusicStore.setState({ songs: stripped });
    clearParseCache();
    const reads = host.bytesRead;
    render(<LocalPage />);
    await waitFor(() => expect(useLocalMusicStore.getState().songs[0].coverUrl).toBe("blob:cover"));
    expect(host.bytesRead).toBe(reads);
  });
});

describe("download tab", { timeout: 30_000 }, () => {
  it("plays, opens the folder and removes records without playing", async () => {
    useDownloadHistoryStore.setState({
      records: [
        { id: "r1", songId: 5, title: "晴天", singerName: "周杰伦", albumTitle: "叶惠美", fileName: "晴天.flac", filePath: "/d/晴天.flac", fileSize: 3 * 1024 * 1024, downloadedAt: 1 },
        { id: "r2", songId: 6, title: "七里香", fileName: "七里香.mp3", filePath: "/d/七里香.mp3", fileSize: 0, downloadedAt: 2 },
      ],
    });
    const play = vi.spyOn(playerStore.getState(), "setQueueAndPlay").mockImplementation(() => undefined);
    render(<LocalPage />);
    await userEvent.click(screen.getByRole("tab", { name: "下载音乐" }));
    expect(screen.getByText("最近下载 2 首")).toBeInTheDocument();
    expect(screen.getByText("周杰伦 · 叶惠美")).toBeInTheDocument();
    await userEvent.click(within(rows()[0]).getByRole("button", { name: "打开所在目录" }));
    expect(host.invoke).toHaveBeenCalledWith("open_parent_directory", { path: "/d/晴天.flac" });
    await userEvent.click(within(rows()[1]).getByRole("button", { name: "移除记录" }));
    expect(play).not.toHaveBeenCalled();
    expect(useDownloadHistoryStore.getState().records.map((r) => r.id)).toEqual(["r1"]);
    fireEvent.doubleClick(rows()[0]);
    expect(play.mock.calls[0][0][0]).toMatchObject({ id: "/d/晴天.flac", cloudSongId: 5, fileFormat: "flac", sourceType: "local" });
    await act(async () => userEvent.click(screen.getByRole("button", { name: /清空记录/ })));
    expect(screen.getByText("在沉浸页点击“下载”并保存到本地后，会在这里显示最近下载记录。")).toBeInTheDocument();
  });
});
