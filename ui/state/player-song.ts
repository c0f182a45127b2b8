export type SourceType = "cloud" | "local";

/**
 * One entry of the play queue: a catalog song tagged "cloud" or a local song
 * tagged "local". Other fields of the catalog record ride along untouched.
 */
export interface PlayerSong {
  id: number | string;
  sourceType?: SourceType;
  title: string;
  singerName?: string;
  singerId?: number;
  albumId?: number;
  albumTitle?: string;
  albumName?: string;
  duration?: number;
  coverUrl?: string;
  fullCoverUrl?: string;
  fileFormat?: string;
  fileSize?: number;
  modifiedAt?: number;
  localPath?: string;
  localAssetUrl?: string;
  /** Runtime only: in-memory address of a file picked in browser preview. */
  browserObjectUrl?: string;
  localMetadataKey?: string;
  cloudSongId?: number;
  /** Runtime only: the raw lyric text. */
  lyricText?: string;
}

export const UNKNOWN_SINGER = "未知歌手";

/**
 * The form written to local storage: runtime-only addresses and lyric text
 * removed. The host's address of a local file carries a token of the running
 * host and is dead after a restart; it is made again from `localPath`.
 */
export function persistableSong<T extends PlayerSong>(song: T): T {
  const copy: T = { ...song };
  delete copy.browserObjectUrl;
  delete copy.localAssetUrl;
  delete copy.lyricText;
  if (typeof copy.coverUrl === "string" && copy.coverUrl.startsWith("blob:")) delete copy.coverUrl;
  if (typeof copy.fullCoverUrl === "string" && copy.fullCoverUrl.startsWith("blob:")) {
    delete copy.fullCoverUrl;
  }
  return copy;
}

/** Same id and same source, a missing source counting as cloud. */
export function sameQueueItem(a: PlayerSong | null | undefined, b: PlayerSong | null | undefined): boolean {
  if (!a || !b) return false;
  return a.id === b.id && (a.sourceType ?? "cloud") === (b.sourceType ?? "cloud");
}

/**
 * The one rule of where a song comes from: anything not tagged "local" is a
 * cloud song, an item without `sourceType` included. Stream, cover, lyric,
 * favourite, download and the queue's space rules all ask this.
 */
export function isCloudSong(song: PlayerSong | null | undefined): boolean {
  return !!song && song.sourceType !== "local";
}

/** A cloud song's numeric id, else the cloud id a local copy carries. */
export function cloudIdOf(song: PlayerSong | null | undefined): number | undefined {
  if (!song) return undefined;
  if (isCloudSong(song)) return typeof song.id === "number" ? song.id : undefined;
  return song.cloudSongId;
}

export function singerLabel(song: PlayerSong | null | undefined): string {
  return song?.singerName || UNKNOWN_SINGER;
}

/** Tags catalog records for the player. */
export function asCloudSongs<T extends { id: number; title: string }>(songs: readonly T[]): PlayerSong[] {
  return songs.map((song) => ({ ...song, sourceType: "cloud" as const }));
}

/**
 * The length the player shows for the current song. The song's own record
 * holds whole seconds (rounded when it was uploaded or read), the media
 * element the exact length; when they differ only by that rounding the
 * record's value is shown, so the player and every list read the same time.
 */
export function shownDuration(recorded: number | undefined, measured: number): number {
  const known = (value: number | undefined): value is number =>
    typeof value === "number" && Number.isFinite(value) && value > 0;
  if (!known(measured)) return known(recorded) ? recorded : measured;
  return known(recorded) && Math.abs(recorded - measured) < 1 ? recorded : measured;
}
