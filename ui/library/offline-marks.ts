/** Song table rows against the songs saved for offline: marks, dimming and what a play does while offline. */
import type { QueryClient } from "@tanstack/react-query";
import { isOutage, useServiceReachability, type Song } from "../client";
import { isDesktop } from "../host";
import {
  asCloudSongs,
  isSavedOffline,
  NONE_SAVED_OFFLINE_TEXT,
  NOT_SAVED_OFFLINE_TEXT,
  playerStore,
  useOfflineSongsStore,
  type OfflineSongsState,
} from "../state";

/**
 * While offline, a play from a table queues the table's saved songs only,
 * from the one asked for; null when that one is not saved.
 */
export function offlineQueue<T>(songs: readonly T[], index: number, saved: (song: T) => boolean): { songs: T[]; index: number } | null {
  const song = songs[index];
  if (song === undefined || !saved(song)) return null;
  const playable = songs.filter(saved);
  return { songs: playable, index: playable.indexOf(song) };
}

/** Whether plays follow the offline rule now: in the desktop host while the service cannot be reached. */
export function playsOffline(): boolean {
  return isDesktop() && isOutage(useServiceReachability.getState());
}

/** Whether the song's file is saved for offline, as the store holds it now. */
function savedNow(song: Song): boolean {
  const { saved } = useOfflineSongsStore.getState();
  return isDesktop() && saved.size > 0 && isSavedOffline({ saved }, song);
}

/** The offline play of `songs[index]`: the saved songs from it, or the message that it is not saved. */
export function playOffline(songs: readonly Song[], index: number, saved: (song: Song) => boolean = savedNow): void {
  const queue = offlineQueue(songs, index, saved);
  if (!queue) {
    useOfflineSongsStore.getState().say(NOT_SAVED_OFFLINE_TEXT);
    return;
  }
  playerStore.getState().setQueueAndPlay(asCloudSongs(queue.songs), queue.index);
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null;
}

/**
 * The record of a song saved for offline among what the page's reads hold
 * (lists, pages of songs, a playlist's songs), so that a play built from
 * less than the record (a lyric match) finds the saved file; null when no
 * read holds the saved version of it.
 */
export function savedRecordOf(client: QueryClient, songId: number): Song | null {
  const look = (value: unknown, depth: number): Song | null => {
    if (Array.isArray(value)) {
      for (const item of value) {
        const found = look(item, depth);
        if (found) return found;
      }
      return null;
    }
    if (!isRecord(value)) return null;
    if (value.id === songId && typeof value.title === "string" && savedNow(value as unknown as Song)) return value as unknown as Song;
    if (depth === 0) return null;
    for (const field of Object.values(value)) {
      if (typeof field !== "object") continue;
      const found = look(field, depth - 1);
      if (found) return found;
    }
    return null;
  };
  for (const query of client.getQueryCache().getAll()) {
    const found = look(query.state.data, 2);
    if (found) return found;
  }
  return null;
}

export interface OfflineRows {
  /** The song's file is saved for offline (the row's mark). */
  saved(song: Song): boolean;
  /** Offline and not saved: the row is dimmed and does not play. */
  unavailable(song: Song): boolean;
  /** A play of row `index`: as the page does online; offline, the saved songs or the message. */
  play(songs: readonly Song[], index: number, online: (index: number) => void): void;
  /** "播放全部", "播放所选": offline, the saved songs from the first of them, or the message that none is saved. */
  playAll(songs: readonly Song[], online: () => void): void;
  /**
   * "下一曲播放" and "加入播放队列": all the songs while the service answers;
   * offline the saved ones, or the message when none is.
   */
  playNext(songs: readonly Song[]): void;
  appendToQueue(songs: readonly Song[]): void;
}

export function useOfflineRows(): OfflineRows {
  const desktop = isDesktop();
  const outage = useServiceReachability(isOutage) && desktop;
  const saved = useOfflineSongsStore((state: OfflineSongsState) => state.saved);
  const isSaved = (song: Song) => desktop && saved.size > 0 && isSavedOffline({ saved }, song);
  const sayNoneSaved = (songs: readonly Song[]) =>
    useOfflineSongsStore.getState().say(songs.length === 1 ? NOT_SAVED_OFFLINE_TEXT : NONE_SAVED_OFFLINE_TEXT);
  const queueable = (songs: readonly Song[]) => {
    if (!outage) return [...songs];
    const playable = songs.filter(isSaved);
    if (playable.length === 0) sayNoneSaved(songs);
    return playable;
  };
  const play = (songs: readonly Song[], index: number, online: (index: number) => void) => {
    if (!outage) return online(index);
    playOffline(songs, index, isSaved);
  };
  return {
    saved: isSaved,
    unavailable: (song) => outage && !isSaved(song),
    play,
    playAll(songs, online) {
      if (!outage) return online();
      const first = songs.findIndex(isSaved);
      if (first < 0) return sayNoneSaved(songs);
      play(songs, first, () => online());
    },
    playNext(songs) {
      for (const song of asCloudSongs(queueable(songs))) playerStore.getState().playNextAfterCurrent(song);
    },
    appendToQueue(songs) {
      const added = asCloudSongs(queueable(songs));
      if (added.length > 0) playerStore.getState().appendToQueue(added);
    },
  };
}
