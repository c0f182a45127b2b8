/**
 * The cover and lyric of each song saved for offline, kept in IndexedDB
 * beside the audio the host pins: one record per service, space and song.
 * The image cache and the lyric loader fall back to them when the service
 * cannot be reached, and they go when their song is no longer saved.
 */
import { clear, createStore, del, get, keys, set, type UseStore } from "idb-keyval";
import { fetchBinary, getBaseUrl, isOutage, SongApi, useServiceReachability } from "../client";
import { SpaceStore } from "./space-store";

const DATABASE_NAME = "music-offline-media";
const STORE_NAME = "songs";

export interface OfflineMedia {
  /** The version of the song file the media was saved with. */
  version: string;
  cover: { bytes: ArrayBuffer; contentType: string } | null;
  lyric: string;
}

let database: UseStore | undefined;
const store = () => (database ??= createStore(DATABASE_NAME, STORE_NAME));

/** The key of a saved song in a service and space, whatever its version; its media record's key as well. */
export function offlineKey(service: string, space: string, songId: number): string {
  return [service, space, String(songId)].join("\n");
}

function currentKey(songId: number): string {
  return offlineKey(getBaseUrl(), String(SpaceStore.getState().currentSpaceId || ""), songId);
}

/** A read that finds nothing (404, no lyric) is no failure; everything else is. */
async function optional<T>(read: () => Promise<T>): Promise<T | null> {
  try {
    return await read();
  } catch (failure) {
    if (failure instanceof Error && /^HTTP 404\b/.test(failure.message)) return null;
    throw failure;
  }
}

/**
 * Fetches and keeps the song's cover and lyric for offline, unless they are
 * kept for this version already. Answers whether the record was written; a
 * song without cover or lyric is kept without them. What arrives after the
 * space changed is dropped.
 */
export async function saveOfflineMedia(service: string, space: string, songId: number, version: string): Promise<boolean> {
  const key = offlineKey(service, space, songId);
  const kept = await get<OfflineMedia>(key, store()).catch(() => undefined);
  if (kept && kept.version === version) return false;
  const [cover, lyricBytes] = await Promise.all([
    optional(() => fetchBinary(SongApi.coverPath(songId))),
    optional(() => fetchBinary(SongApi.lyricPath(songId))),
  ]);
  if (getBaseUrl() !== service || String(SpaceStore.getState().currentSpaceId || "") !== space) return false;
  const media: OfflineMedia = {
    version,
    cover: cover && cover.bytes.byteLength > 0 ? { bytes: cover.bytes, contentType: cover.contentType } : null,
    lyric: lyricBytes ? new TextDecoder().decode(lyricBytes.bytes) : "",
  };
  await set(key, media, store());
  return true;
}

/** The kept media of a song of the current service and space. */
export async function offlineMediaOf(songId: number): Promise<OfflineMedia | undefined> {
  return get<OfflineMedia>(currentKey(songId), store()).catch(() => undefined);
}

const COVER_PATH = /^\/api\/songs\/(\d+)\/cover$/;

/** A kept song cover for an image path of the service; undefined for other paths and songs not kept. */
export async function offlineCover(path: string): Promise<{ bytes: ArrayBuffer; contentType: string } | undefined> {
  const match = COVER_PATH.exec(path);
  if (!match || SongApi.coverPath(Number(match[1])) !== path) return undefined;
  return (await offlineMediaOf(Number(match[1])))?.cover ?? undefined;
}

/** The kept lyric of a song, "" when none is kept. */
export async function offlineLyric(songId: number): Promise<string> {
  return (await offlineMediaOf(songId))?.lyric ?? "";
}

/** While the service cannot be reached, kept media is read before the service is asked. */
export function preferOfflineMedia(): boolean {
  return isOutage(useServiceReachability.getState());
}

/** Removes the media of every song whose key `keep` does not accept. */
export async function pruneOfflineMedia(keep: (key: string) => boolean): Promise<void> {
  const stored = await keys<string>(store());
  await Promise.all(stored.filter((key) => !keep(String(key))).map((key) => del(key, store())));
}

/** Removes every kept cover and lyric. */
export async function clearOfflineMedia(): Promise<void> {
  await clear(store());
}
