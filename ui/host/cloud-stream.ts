// Cloud songs played through the host: the host fetches the song's stream
// from the service with the token (which never appears in an address), keeps
// it in its audio cache on disk and answers the media element from there.
import { invoke } from "./invoke";

export interface CloudStreamRequest {
  /** The service's base address, http or https. */
  service: string;
  token: string;
  /** The space the song belongs to. */
  space: string;
  songId: number;
  /** Changes when the song's file may have changed; the cache keys on it. */
  version: string;
  /** Fetch ahead into the cache (the next song), not for playing now. */
  ahead?: boolean;
  /** With `ahead`: start now, not after the song playing is fetched whole. */
  now?: boolean;
  /** With `ahead`: an address too, for a second element that loads the song before it plays. */
  handle?: boolean;
  /** Hand out the address before the service answered (`pending`); `cloudStreamStatus` tells the answer. */
  early?: boolean;
  /** The cache's size limit in bytes. */
  limit?: number;
}

/**
 * `status` 200 with an address the element plays; otherwise the service's
 * status and status text (a failure before any answer rejects instead).
 */
export interface CloudStreamOpening {
  status: number;
  statusText: string;
  address: string | null;
  handle: string | null;
  cached: boolean;
  /** The address was handed out before the service answered. */
  pending: boolean;
}

export function openCloudStream(request: CloudStreamRequest): Promise<CloudStreamOpening> {
  return invoke<CloudStreamOpening>("open_cloud_stream", { ...request });
}

/** The service's answer to the fetch of a stream opened early. */
export function cloudStreamStatus(handle: string): Promise<CloudStreamOpening> {
  return invoke<CloudStreamOpening>("cloud_stream_status", { handle });
}

export interface AudioCacheInfo {
  /** Bytes of every cached song, the saved ones included. */
  size: number;
  limit: number;
  /** Bytes of the songs saved for offline (the limit leaves them). */
  pinned?: number;
}

/** The cache's size and limit; with `limit`, sets the limit first. */
export function audioCacheInfo(limit?: number): Promise<AudioCacheInfo> {
  return invoke<AudioCacheInfo>("audio_cache_info", limit === undefined ? {} : { limit });
}

/** Removes every cached song but the saved ones and the ones playing or being fetched. */
export function clearAudioCache(): Promise<AudioCacheInfo> {
  return invoke<AudioCacheInfo>("clear_audio_cache");
}

// ---- songs saved for offline: pinned in the cache, whatever its limit ----

export interface OfflineSongRequest {
  service: string;
  token: string;
  space: string;
  songId: number;
  version: string;
}

/** How saving one song went; `status` is the service's (0 before any answer, then `error`). */
export interface OfflineSongSaving {
  saved: boolean;
  status: number;
  statusText: string;
  error: string;
  /** The disk is full. */
  noSpace: boolean;
  size: number;
}

export interface OfflineSongEntry {
  name: string;
  service: string;
  space: string;
  songId: number;
  version: string;
  /** Bytes of its file; 0 when the file went missing. */
  size: number;
}

export interface OfflineSongList {
  songs: OfflineSongEntry[];
  /** Bytes of all saved songs. */
  size: number;
}

/** Fetches a song whole into the cache (unless it is there) and keeps it for offline. */
export function saveOfflineSong(request: OfflineSongRequest): Promise<OfflineSongSaving> {
  return invoke<OfflineSongSaving>("save_offline_song", { ...request });
}

export function offlineSongs(): Promise<OfflineSongList> {
  return invoke<OfflineSongList>("offline_songs");
}

/**
 * Lets saved songs go: by entry name, or all of them. With `keep` their
 * files stay as ordinary cached songs (the size limit may evict them),
 * else they are removed.
 */
export function removeOfflineSongs(which: { names: string[] } | { all: true }, keep = false): Promise<OfflineSongList> {
  return invoke<OfflineSongList>("remove_offline_songs", { ...which, keep });
}
