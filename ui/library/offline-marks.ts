/** Song table rows against the songs saved for offline: marks, dimming and what a play does while offline. */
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
    const queue = offlineQueue(songs, index, isSaved);
    if (!queue) {
      useOfflineSongsStore.getState().say(NOT_SAVED_OFFLINE_TEXT);
      return;
    }
    playerStore.getState().setQueueAndPlay(asCloudSongs(queue.songs), queue.index);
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
