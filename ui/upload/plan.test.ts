import { describe, expect, it } from "vitest";
import type { Album, Singer, Song } from "../client";
import { planUploadItem, sameName, type LibrarySnapshot } from "./plan";

const singers: Singer[] = [
  { id: 1, name: "Alpha" },
  { id: 2, name: "Other" },
  { id: 3, name: "alpha" },
];
const albums: Album[] = [
  { id: 10, title: "Beta", singerId: 1 },
  { id: 11, title: "Solo", singerId: 2 },
];
const songs: Song[] = [
  { id: 100, title: "Gamma", singerName: "Alpha" },
  { id: 101, title: "Delta", singerName: "Alpha", albumTitle: "Beta" },
  { id: 102, title: "Delta", singerName: "Alpha", albumName: "Live" },
  { id: 103, title: "Omega", singerName: "Alpha", albumTitle: "Beta" },
  { id: 104, title: "omega", singerName: "ALPHA", albumTitle: "Beta" },
];
const snapshot: LibrarySnapshot = { singers, albums, songs };

describe("planUploadItem", () => {
  it.each([
    ["no singer", "Gamma", " ", "", "ready", { action: "conflict", status: "conflict", reason: "缺少歌名或歌手，需要确认" }],
    ["no title", "", "Alpha", "", "ready", { action: "conflict", status: "conflict" }],
    ["same song ignoring case and blanks", " gamma ", "ALPHA", "", "ready", { action: "skip", status: "skipped", reason: "当前空间已存在同名歌曲（ID 100），默认跳过" }],
    ["same song, another album is not a duplicate", "Gamma", "Alpha", "Beta", "ready", { action: "reuse", status: "ready" }],
    ["album by albumName", "Delta", "alpha", "live", "ready", { action: "skip", reason: "当前空间已存在同名歌曲（ID 102），默认跳过" }],
    ["without album the first matching song wins", "Delta", "Alpha", "", "ready", { action: "skip", reason: "当前空间已存在同名歌曲（ID 101），默认跳过" }],
    ["first of two duplicates wins", "OMEGA", "alpha", "beta", "ready", { reason: "当前空间已存在同名歌曲（ID 103），默认跳过" }],
    ["known singer without album", "New", "alpha ", "", "ready", { action: "reuse", status: "ready", reason: "匹配到已有歌手或专辑" }],
    ["known singer and album", "New", "Alpha", "BETA", "needs-review", { action: "reuse", status: "ready" }],
    ["album of the same title by another singer", "New", "Alpha", "Solo", "ready", { action: "create", status: "ready", reason: "未匹配到完全一致资料" }],
    ["new singer keeps the given status", "New", "Nobody", "", "needs-review", { action: "create", status: "needs-review" }],
    ["new singer on an existing album title", "New", "Nobody", "Beta", "ready", { action: "create", status: "ready" }],
  ])("%s", (_name, title, singer, album, status, expected) => {
    expect(planUploadItem(title, singer, album, status, snapshot)).toMatchObject(expected);
  });

  it("follows the first-match rule of a plain loop on random snapshots", () => {
    const names = ["a", "A", " b", "B ", "c", "Ä", "ä"];
    const pick = (n: number) => names[n % names.length];
    let seed = 7;
    const rand = () => (seed = (seed * 1103515245 + 12345) % 2147483648) % 97;
    const randomSnapshot: LibrarySnapshot = {
      singers: Array.from({ length: 6 }, (_, i) => ({ id: i + 1, name: pick(rand()) })),
      albums: Array.from({ length: 8 }, (_, i) => ({ id: 50 + i, title: pick(rand()), singerId: (rand() % 6) + 1 })),
      songs: Array.from({ length: 30 }, (_, i) => ({ id: 200 + i, title: pick(rand()), singerName: pick(rand()), albumTitle: rand() % 3 ? pick(rand()) : undefined })),
    };
    function loop(title: string, singer: string, album: string) {
      const song = randomSnapshot.songs.find(
        (s) => sameName(s.title, title) && sameName(s.singerName, singer) && (album.trim() === "" || sameName(s.albumTitle || s.albumName || "", album)),
      );
      if (song) return `skip:${song.id}`;
      const sm = randomSnapshot.singers.find((s) => sameName(s.name, singer));
      const am = album.trim() === "" ? null : randomSnapshot.albums.find((a) => sameName(a.title, album) && (!sm || a.singerId === sm.id));
      return sm && (album.trim() === "" || am) ? "reuse" : "create";
    }
    for (let i = 0; i < 500; i += 1) {
      const title = pick(rand());
      const singer = pick(rand());
      const album = rand() % 2 ? pick(rand()) : "";
      const plan = planUploadItem(title, singer, album, "ready", randomSnapshot);
      const got = plan.action === "skip" ? `skip:${/ID (\d+)/.exec(plan.reason)?.[1]}` : plan.action;
      expect(got, `${title}|${singer}|${album}`).toBe(loop(title, singer, album));
    }
  });
});
