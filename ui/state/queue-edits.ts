/** Pure rules of editing the play queue by hand: moving an entry and adding songs at its end. */
import { persistableSong, sameQueueItem, type PlayerSong } from "./player-song";

export interface QueueAndIndex {
  queue: PlayerSong[];
  currentIndex: number;
}

/**
 * The queue after moving the entry at `from` to `to` (both clamped into the
 * queue); the current song stays current wherever it lands. Null when
 * nothing moves.
 */
export function movedQueue({ queue, currentIndex }: QueueAndIndex, from: number, to: number): QueueAndIndex | null {
  const target = Math.min(Math.max(0, to), queue.length - 1);
  if (from < 0 || from >= queue.length || target === from) return null;
  const next = queue.slice();
  const [moved] = next.splice(from, 1);
  next.splice(target, 0, moved);
  let index = currentIndex;
  if (currentIndex === from) index = target;
  else if (from < currentIndex && target >= currentIndex) index = currentIndex - 1;
  else if (from > currentIndex && target <= currentIndex) index = currentIndex + 1;
  return { queue: next, currentIndex: index };
}

/** The queue with the songs it does not hold yet added at its end, in their order. */
export function appendedQueue(queue: readonly PlayerSong[], songs: readonly PlayerSong[]): PlayerSong[] {
  const next = queue.slice();
  for (const song of songs) {
    const item = persistableSong(song);
    if (!next.some((entry) => sameQueueItem(entry, item))) next.push(item);
  }
  return next;
}

/** The summed length of the entries with a known duration, in seconds. */
export function queueLength(queue: readonly PlayerSong[]): number {
  return queue.reduce((total, song) => total + (Number.isFinite(song.duration) && (song.duration ?? 0) > 0 ? song.duration! : 0), 0);
}
