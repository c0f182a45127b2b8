import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Album, Singer } from "../client";
import type { ImportAlbumMetadata, ImportArtistMetadata } from "../host";
import { createEnsurer, SPACE_LEFT_ERROR, type WorkspaceRows } from "./ensure";
import { resetUploadDeps, setUploadDeps } from "./upload-deps";

const artwork = { bytes: new Uint8Array([1]), mimeType: "", fileName: "" };

function service(existing: { singers?: Singer[]; albums?: Album[] } = {}) {
  const singers = [...(existing.singers ?? [])];
  const albums = [...(existing.albums ?? [])];
  const calls = {
    createSinger: vi.fn(async (body: { name: string }) => {
      await new Promise((go) => setTimeout(go, 5));
      const singer = { id: 100 + singers.length, ...body };
      singers.push(singer);
      return singer;
    }),
    createAlbum: vi.fn(async (body: { title: string; singerId?: number; publishYear?: number }) => {
      await new Promise((go) => setTimeout(go, 5));
      const album = { id: 200 + albums.length, ...body };
      albums.push(album);
      return album;
    }),
    uploadAvatar: vi.fn(async () => undefined),
    uploadCover: vi.fn(async (_id: number, _blob: Blob, _name: string) => undefined),
    findSingers: vi.fn(async (keyword: string) => singers.filter((s) => s.name.toLowerCase().includes(keyword.toLowerCase()))),
    findAlbums: vi.fn(async (keyword: string, singerId: number) => albums.filter((a) => a.title.includes(keyword) && a.singerId === singerId)),
  };
  setUploadDeps({
    ...calls,
    readFile: async (path) => ({ fileName: path.split("/").pop() ?? "", blob: new Blob(["img"]) }),
  });
  return calls;
}

const artist = (name: string, avatarPath: string | null): ImportArtistMetadata => ({
  name, alias: "", language: "国语", genre: "", region: "", avatarPath, intro: "简介",
});
const albumRow = (title: string, singer: string, coverPath: string | null): ImportAlbumMetadata => ({
  title, singer, publishYear: 2024, company: "", genre: "", language: "", coverPath, description: "",
});

let rows: WorkspaceRows | null = null;
const ensurer = createEnsurer(() => rows);

beforeEach(() => {
  rows = null;
  ensurer.clear();
});
afterEach(() => resetUploadDeps());

describe("ensureSinger and ensureAlbum", () => {
  it("two package songs of one new album in parallel create singer and album once and upload each image once", async () => {
    const calls = service();
    rows = { artists: [artist("山海", "/w/artists/山海.png")], albums: [albumRow("远行", "山海", "/w/albums/远行.png")] };
    const one = async () => {
      const singer = await ensurer.ensureSinger("山海", true);
      return ensurer.ensureAlbum("远行", singer, undefined, true);
    };
    const [a, b] = await Promise.all([one(), one()]);
    expect(a.id).toBe(b.id);
    expect(calls.createSinger).toHaveBeenCalledTimes(1);
    expect(calls.createSinger).toHaveBeenCalledWith({ name: "山海", language: "国语", genre: undefined, intro: "简介" });
    expect(calls.createAlbum).toHaveBeenCalledTimes(1);
    expect(calls.createAlbum.mock.calls[0][0]).toMatchObject({ title: "远行", publishYear: 2024 });
    expect(calls.uploadAvatar).toHaveBeenCalledTimes(1);
    expect(calls.uploadCover).toHaveBeenCalledTimes(1);
  });

  it("embedded artwork covers a new album once, however many songs carry it", async () => {
    const calls = service();
    const singer = await ensurer.ensureSinger("甲", false);
    await Promise.all([1, 2, 3].map(() => ensurer.ensureAlbum("乙", singer, artwork, false)));
    expect(calls.createAlbum).toHaveBeenCalledTimes(1);
    expect(calls.uploadCover).toHaveBeenCalledTimes(1);
    expect(calls.uploadCover.mock.calls[0][2]).toBe("cover.jpg");
  });

  it("finds an existing singer by name ignoring case and gives it the avatar only when it has none", async () => {
    const calls = service({ singers: [{ id: 7, name: "Alpha" }, { id: 8, name: "Beta", avatarUrl: "/a.png" }] });
    rows = { artists: [artist("alpha", "/w/a.png"), artist("beta", "/w/b.png")], albums: [] };
    expect((await ensurer.ensureSinger(" ALPHA ", true)).id).toBe(7);
    expect((await ensurer.ensureSinger("beta", true)).id).toBe(8);
    expect(calls.createSinger).not.toHaveBeenCalled();
    expect(calls.uploadAvatar).toHaveBeenCalledTimes(1);
  });

  it("a picked file and a package item naming the same new singer end with one singer", async () => {
    const calls = service();
    await Promise.all([ensurer.ensureSinger("新人", false), ensurer.ensureSinger("新人", true)]);
    expect(calls.createSinger).toHaveBeenCalledTimes(1);
  });

  it("a failure frees the name so the next run tries again", async () => {
    const calls = service();
    calls.createSinger.mockRejectedValueOnce(new Error("HTTP 500: 服务器错误"));
    await expect(ensurer.ensureSinger("丙", false)).rejects.toThrow("服务器错误");
    expect((await ensurer.ensureSinger("丙", false)).name).toBe("丙");
    expect(calls.createSinger).toHaveBeenCalledTimes(2);
  });

  it.each<[string, (singer: Singer) => Promise<unknown>, "createSinger" | "createAlbum" | "uploadCover"]>([
    ["a singer lookup in flight creates nothing", () => ensurer.ensureSinger("新歌手", false), "createSinger"],
    ["an album lookup in flight creates nothing", (singer) => ensurer.ensureAlbum("新专辑", singer, undefined, false), "createAlbum"],
    ["an album lookup in flight uploads no cover", (singer) => ensurer.ensureAlbum("新专辑", singer, artwork, false), "uploadCover"],
  ])("after the space changed, %s", async (_name, start, call) => {
    const calls = service({ singers: [{ id: 7, name: "已有" }] });
    const singer = await ensurer.ensureSinger("已有", false);
    // The lookups answer only after the space was left.
    let answer: () => void = () => undefined;
    const gate = new Promise<void>((go) => (answer = go));
    const findSingers = calls.findSingers;
    setUploadDeps({
      findSingers: async (keyword) => {
        await gate;
        return findSingers(keyword);
      },
      findAlbums: async () => {
        await gate;
        return [];
      },
    });
    const pending = start(singer);
    await Promise.resolve();
    ensurer.clear();
    answer();
    await expect(pending).rejects.toThrow(SPACE_LEFT_ERROR);
    expect(calls[call]).not.toHaveBeenCalled();
  });

  it("a failed cover upload of a cached album frees its name, and a later item covers it", async () => {
    const calls = service();
    const singer = await ensurer.ensureSinger("甲", false);
    const album = await ensurer.ensureAlbum("乙", singer, undefined, false);
    calls.uploadCover.mockRejectedValueOnce(new Error("HTTP 500: 服务器错误"));
    await expect(ensurer.ensureAlbum("乙", singer, artwork, false)).rejects.toThrow("服务器错误");
    expect((await ensurer.ensureAlbum("乙", singer, artwork, false)).id).toBe(album.id);
    expect(calls.uploadCover).toHaveBeenCalledTimes(2);
    // The name was looked up again rather than taken from the cache.
    expect(calls.findAlbums).toHaveBeenCalledTimes(2);
  });
});
