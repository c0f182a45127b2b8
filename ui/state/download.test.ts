import { beforeEach, describe, expect, it, vi } from "vitest";

const fetchBinary = vi.fn();
const invoke = vi.fn();
let desktop = true;
vi.mock("../client", () => ({
  fetchBinary: (path: string, query?: unknown, options?: unknown) => fetchBinary(path, query, options),
  SongApi: {
    streamPath: (id: number) => `/api/songs/${id}/stream`,
    lyricPath: (id: number) => `/api/songs/${id}/lyric`,
  },
}));
vi.mock("../host/invoke", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../host/invoke")>()),
  isDesktop: () => desktop,
  invoke: (command: string, args: unknown) => invoke(command, args),
}));

// Saves travel on the host's byte path; the double hands them to `invoke` with the bytes as numbers.
vi.mock("../host/byte-path", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../host/byte-path")>()),
  sendBytes: (command: string, args: Record<string, unknown>, bytes: Uint8Array) =>
    invoke(command, { ...args, bytes: Array.from(bytes) }),
}));

import { downloadFileName, downloadPercent, downloadProgressText, downloadSong } from "./download";

const encoder = new TextEncoder();
const binary = (text: string) => ({ bytes: encoder.encode(text).buffer, contentType: "" });
const song = { id: 7, title: "晴天", singerName: "周杰伦", albumName: "叶惠美", fileFormat: "mp3" };

beforeEach(() => {
  desktop = true;
  fetchBinary.mockReset();
  invoke.mockReset();
  fetchBinary.mockImplementation((path: string) =>
    Promise.resolve(path.endsWith("/lyric") ? binary("  [00:01]故事的小黄花\n") : binary("AUDIO")),
  );
});

describe("downloadFileName", () => {
  it.each([
    [{ title: "a/b:c", fileFormat: ".FLAC " }, "a_b_c.FLAC"],
    [{ title: 'x\\y*z?"<>|', fileFormat: "mp3" }, "x_y_z_____.mp3"],
    [{ title: "", fileFormat: "" }, "music.mp3"],
    [{ title: "  ", fileFormat: "ogg" }, "music.ogg"],
    [{ title: " 七里香 ", fileFormat: undefined }, "七里香.mp3"],
  ])("%j is saved as %s", (input, expected) => {
    expect(downloadFileName(input)).toBe(expected);
  });
});

describe("downloadSong", () => {
  it("refuses a local song", async () => {
    await expect(downloadSong({ id: "/music/a.mp3", title: "a" })).rejects.toThrow("只能下载云端歌曲");
    expect(fetchBinary).not.toHaveBeenCalled();
  });

  it("asks for a place with the default folder text and returns the record", async () => {
    localStorage.setItem("music.settings.downloadDir", " 系统默认音乐目录 ");
    invoke.mockResolvedValue("/home/u/晴天.mp3");
    const record = await downloadSong(song);
    expect(invoke).toHaveBeenCalledWith("save_downloaded_file", {
      fileName: "晴天.mp3",
      bytes: [65, 85, 68, 73, 79],
    });
    expect(record).toEqual({
      songId: 7,
      title: "晴天",
      singerName: "周杰伦",
      albumTitle: "叶惠美",
      coverUrl: undefined,
      fullCoverUrl: undefined,
      lyricText: "[00:01]故事的小黄花",
      fileName: "晴天.mp3",
      filePath: "/home/u/晴天.mp3",
      fileSize: 5,
      fileFormat: "mp3",
    });
  });

  it("writes into the chosen folder", async () => {
    localStorage.setItem("music.settings.downloadDir", " /data/音乐 ");
    invoke.mockResolvedValue("/data/音乐/晴天 (1).mp3");
    const record = await downloadSong(song);
    expect(invoke.mock.calls[0][0]).toBe("save_downloaded_file_to_directory");
    expect(invoke.mock.calls[0][1]).toMatchObject({ directory: "/data/音乐", fileName: "晴天.mp3" });
    expect(record?.filePath).toBe("/data/音乐/晴天 (1).mp3");
  });

  it("returns nothing when the dialog was cancelled", async () => {
    invoke.mockResolvedValue(null);
    await expect(downloadSong(song)).resolves.toBeNull();
  });

  it("with the lyric setting off keeps the song's own lyric and asks for none", async () => {
    localStorage.setItem("music.settings.downloadLyrics", "false");
    invoke.mockResolvedValue("/x.mp3");
    const record = await downloadSong({ ...song, lyricText: " 自带歌词 " });
    expect(record?.lyricText).toBe("自带歌词");
    expect(fetchBinary).toHaveBeenCalledTimes(1);
    const withoutLyric = await downloadSong(song);
    expect(withoutLyric?.lyricText).toBeUndefined();
    expect(fetchBinary).toHaveBeenCalledTimes(2);
  });

  it("reports each whole percent of the audio once, and nothing while its length is unknown", async () => {
    invoke.mockResolvedValue("/x.mp3");
    fetchBinary.mockImplementation((path: string, _query: unknown, options?: { onProgress?: (r: number, t: number) => void }) => {
      if (path.endsWith("/stream")) {
        for (const [received, total] of [[0, 0], [0, 2000], [900, 2000], [905, 2000], [1999, 2000], [2000, 2000]]) {
          options?.onProgress?.(received, total);
        }
      }
      return Promise.resolve(path.endsWith("/lyric") ? binary("") : binary("AUDIO"));
    });
    const percents: number[] = [];
    await downloadSong(song, (percent) => percents.push(percent));
    expect(percents).toEqual([0, 45, 99, 100]);
    expect(downloadProgressText(45)).toBe("下载中 45%");
    expect(downloadPercent(5, 0)).toBeNull();
  });

  it("a failed lyric fetch does not fail the download", async () => {
    fetchBinary.mockImplementation((path: string) =>
      path.endsWith("/lyric") ? Promise.reject(new Error("HTTP 404: Not Found")) : Promise.resolve(binary("A")),
    );
    invoke.mockResolvedValue("/x.mp3");
    expect((await downloadSong(song))?.lyricText).toBeUndefined();
  });

  it("passes a failed stream or save on", async () => {
    invoke.mockRejectedValue("下载目录不是有效文件夹");
    localStorage.setItem("music.settings.downloadDir", "/nope");
    await expect(downloadSong(song)).rejects.toBe("下载目录不是有效文件夹");
    fetchBinary.mockRejectedValue(new Error("HTTP 500: Server Error"));
    await expect(downloadSong(song)).rejects.toThrow("HTTP 500");
  });

  it("in browser preview hands the file to the browser and returns nothing", async () => {
    desktop = false;
    URL.createObjectURL = vi.fn(() => "blob:song");
    URL.revokeObjectURL = vi.fn();
    const click = vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(() => undefined);
    await expect(downloadSong(song)).resolves.toBeNull();
    expect(click).toHaveBeenCalledTimes(1);
    expect((click.mock.contexts[0] as HTMLAnchorElement).download).toBe("晴天.mp3");
    expect(invoke).not.toHaveBeenCalled();
  });
});
