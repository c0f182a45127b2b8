import { Blob as NodeBlob } from "node:buffer";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AUTH_EXPIRED_EVENT, setAccessToken, setBaseUrl, SPACE_ACCESS_LOST_EVENT, SPACE_ROLE_STALE_EVENT } from "../client";
import { FILE_CHANGED_ERROR, UploadApi, type SongUploadRequest } from "./upload-api";

const hostMocks = vi.hoisted(() => ({ uploadLocalSong: vi.fn(), readLocalFileBlob: vi.fn() }));
vi.mock("../host", async (original) => ({ ...(await original<typeof import("../host")>()), ...hostMocks }));

const local: SongUploadRequest = {
  file: { path: "/音乐/歌.flac", fileName: "歌.flac", fileSize: 3, contentType: "audio/flac" },
  // The engine's blobs can be read back; jsdom's cannot.
  lyricFile: { blob: new NodeBlob(["[00:01]词"], { type: "text/plain" }) as unknown as Blob, fileName: "歌.lrc" },
  title: " 歌 ",
  singerId: 7,
  albumId: 9,
  duration: 180.4,
};

beforeEach(() => {
  setBaseUrl("http://127.0.0.1:9000");
  setAccessToken("t1");
  hostMocks.uploadLocalSong.mockReset();
  hostMocks.readLocalFileBlob.mockReset();
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("song upload of a local file", () => {
  it("lets the host send the file with the small parts and the fields in the service's order", async () => {
    hostMocks.uploadLocalSong.mockResolvedValue({ status: 200, body: '{"code":200,"message":"ok","data":{"id":5}}' });
    await expect(UploadApi.upload(local)).resolves.toEqual({ id: 5 });
    const sent = hostMocks.uploadLocalSong.mock.calls[0][0];
    expect(sent.url).toBe("http://127.0.0.1:9000/api/songs/upload");
    expect(sent.token).toBe("t1");
    expect(sent.file).toEqual(local.file);
    expect(sent.parts.map((p: { name: string; fileName: string; contentType: string; bytes: Uint8Array }) => [p.name, p.fileName, p.contentType, new TextDecoder().decode(p.bytes)])).toEqual([
      ["lyricFile", "歌.lrc", "text/plain", "[00:01]词"],
    ]);
    expect(sent.fields).toEqual([
      ["title", "歌"],
      ["singerId", "7"],
      ["albumId", "9"],
      ["duration", "180"],
    ]);
  });

  it.each([
    ["a capacity refusal", { status: 413, body: '{"code":413,"message":"空间容量不足"}' }, "HTTP 413: 空间容量不足"],
    ["an envelope with another code", { status: 200, body: '{"code":400,"message":"歌手不存在"}' }, "歌手不存在"],
    ["a failure without an envelope", { status: 502, body: "bad gateway" }, "HTTP 502: "],
    ["a file changed since it was queued", { changed: true }, FILE_CHANGED_ERROR],
  ])("rejects %s with its text", async (_name, answer, text) => {
    hostMocks.uploadLocalSong.mockResolvedValue(answer);
    await expect(UploadApi.upload(local)).rejects.toThrow(text);
  });

  it("rejects with the host's text when the file is gone or the service cannot be reached", async () => {
    hostMocks.uploadLocalSong.mockRejectedValueOnce("文件不存在，请重新选择");
    await expect(UploadApi.upload(local)).rejects.toBe("文件不存在，请重新选择");
  });

  it.each([
    ["ends the session on a 401", AUTH_EXPIRED_EVENT, { status: 401, body: '{"code":401,"message":"未登录"}' }],
    ["leaves a space it lost", SPACE_ACCESS_LOST_EVENT, { status: 403, body: '{"code":403,"message":"无权访问该空间"}' }],
    ["reads the role again when it changed", SPACE_ROLE_STALE_EVENT, { status: 200, body: '{"code":403,"message":"当前空间角色没有编辑权限"}' }],
  ])("%s for the current token", async (_name, event, answer) => {
    const raised = vi.fn();
    window.addEventListener(event, raised);
    hostMocks.uploadLocalSong.mockResolvedValue(answer);
    await expect(UploadApi.upload(local)).rejects.toThrow();
    window.removeEventListener(event, raised);
    expect(raised).toHaveBeenCalledTimes(1);
  });

  it("lets the host send the file over https as over http", async () => {
    setBaseUrl("https://music.example.org");
    const fetch = vi.fn();
    vi.stubGlobal("fetch", fetch);
    hostMocks.uploadLocalSong.mockResolvedValue({ status: 200, body: '{"code":200,"data":null}' });
    await UploadApi.upload(local);
    expect(hostMocks.uploadLocalSong.mock.calls[0][0].url).toBe("https://music.example.org/api/songs/upload");
    expect(hostMocks.readLocalFileBlob).not.toHaveBeenCalled();
    expect(fetch).not.toHaveBeenCalled();
  });
});
