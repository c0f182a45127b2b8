// Planning an item against a snapshot of the library: duplicate, reuse of
// an existing singer and album, or creation.
import { sameName, type Album, type Singer, type Song } from "../client";
import type { UploadPlan, UploadStatus } from "./upload-types";

export { sameName };

export interface LibrarySnapshot {
  singers: readonly Singer[];
  albums: readonly Album[];
  songs: readonly Song[];
}

export const EMPTY_SNAPSHOT: LibrarySnapshot = { singers: [], albums: [], songs: [] };

export const REASON_MISSING = "缺少歌名或歌手，需要确认";
export const REASON_REUSE = "匹配到已有歌手或专辑";
export const REASON_CREATE = "未匹配到完全一致资料";
export const duplicateReason = (id: number) => `当前空间已存在同名歌曲（ID ${id}），默认跳过`;

/** The comparison form of a name; two names are `sameName` exactly when their keys are equal. */
export function nameKey(value: string | null | undefined): string {
  return (value ?? "").trim().toLowerCase();
}

export function songAlbumName(song: Song): string {
  return song.albumTitle || song.albumName || "";
}

// Maps from normalised names to the first record in list order, so that a
// queue of thousands is planned without comparing every pair. Built once per
// snapshot object.
interface SnapshotIndex {
  songByTitleSinger: Map<string, Song>;
  songByTitleSingerAlbum: Map<string, Song>;
  singerByName: Map<string, Singer>;
  albumByTitleSinger: Map<string, Album>;
}

const indexes = new WeakMap<LibrarySnapshot, SnapshotIndex>();

function setFirst<T>(map: Map<string, T>, key: string, value: T): void {
  if (!map.has(key)) map.set(key, value);
}

function indexOf(snapshot: LibrarySnapshot): SnapshotIndex {
  let index = indexes.get(snapshot);
  if (index) return index;
  index = {
    songByTitleSinger: new Map(),
    songByTitleSingerAlbum: new Map(),
    singerByName: new Map(),
    albumByTitleSinger: new Map(),
  };
  for (const song of snapshot.songs) {
    const base = `${nameKey(song.title)}\u0000${nameKey(song.singerName)}`;
    setFirst(index.songByTitleSinger, base, song);
    setFirst(index.songByTitleSingerAlbum, `${base}\u0000${nameKey(songAlbumName(song))}`, song);
  }
  for (const singer of snapshot.singers) setFirst(index.singerByName, nameKey(singer.name), singer);
  for (const album of snapshot.albums) {
    setFirst(index.albumByTitleSinger, `${nameKey(album.title)}\u0000${album.singerId ?? ""}`, album);
  }
  indexes.set(snapshot, index);
  return index;
}

/** The first song of the snapshot that the item would duplicate. */
export function findExistingSong(
  title: string,
  singer: string,
  album: string,
  snapshot: LibrarySnapshot,
): Song | undefined {
  const index = indexOf(snapshot);
  const base = `${nameKey(title)}\u0000${nameKey(singer)}`;
  return album.trim() === ""
    ? index.songByTitleSinger.get(base)
    : index.songByTitleSingerAlbum.get(`${base}\u0000${nameKey(album)}`);
}

export function findSinger(name: string, snapshot: LibrarySnapshot): Singer | undefined {
  return indexOf(snapshot).singerByName.get(nameKey(name));
}

/** An album of that title by that singer. */
export function findAlbum(title: string, singer: Singer, snapshot: LibrarySnapshot): Album | undefined {
  return indexOf(snapshot).albumByTitleSinger.get(`${nameKey(title)}\u0000${singer.id}`);
}

export function planUploadItem(
  title: string,
  singer: string,
  album: string,
  status: UploadStatus | string,
  snapshot: LibrarySnapshot,
): UploadPlan {
  if (title.trim() === "" || singer.trim() === "") {
    return { action: "conflict", status: "conflict", reason: REASON_MISSING };
  }
  const existing = findExistingSong(title, singer, album, snapshot);
  if (existing) return { action: "skip", status: "skipped", reason: duplicateReason(existing.id) };
  const singerMatch = findSinger(singer, snapshot);
  // Without a matched singer the album cannot make the item `reuse`, so it is not looked up.
  const albumMatched = album.trim() === "" || (singerMatch !== undefined && findAlbum(album, singerMatch, snapshot) !== undefined);
  if (singerMatch && albumMatched) return { action: "reuse", status: "ready", reason: REASON_REUSE };
  return { action: "create", status, reason: REASON_CREATE };
}

/** The status to plan with after a change of title, singer or album. */
export function editStatus(item: { title: string; singer: string }): UploadStatus {
  return item.title.trim() !== "" && item.singer.trim() !== "" ? "ready" : "needs-review";
}
