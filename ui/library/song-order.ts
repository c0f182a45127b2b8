/** Pure rules of the song lists on the detail and playlist pages: filtering and moving a row. */
import type { Song } from "../client";

/** Songs whose title, singer or album contains the trimmed, lowered filter text. */
export function filterSongs(songs: readonly Song[], filter: string): Song[] {
  const needle = filter.trim().toLowerCase();
  if (!needle) return songs.slice();
  return songs.filter((song) =>
    [song.title, song.singerName, song.albumTitle, song.albumName].some(
      (value) => typeof value === "string" && value.toLowerCase().includes(needle),
    ),
  );
}

/**
 * The order after dropping the dragged song on the target: the dragged song is
 * taken out and inserted at the target's former index, so it lands after a
 * target below it and before a target above it. Null when nothing moves.
 */
export function moveSong<T extends { id: number }>(songs: readonly T[], draggedId: string, targetId: string): T[] | null {
  if (draggedId === targetId) return null;
  const from = songs.findIndex((song) => String(song.id) === draggedId);
  const to = songs.findIndex((song) => String(song.id) === targetId);
  if (from < 0 || to < 0) return null;
  const next = songs.slice();
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}

/** The ids of an order as the service takes them: entries without a numeric id are left out. */
export function orderIds(songs: readonly { id: unknown }[]): number[] {
  return songs.map((song) => song.id).filter((id): id is number => typeof id === "number" && Number.isFinite(id));
}
