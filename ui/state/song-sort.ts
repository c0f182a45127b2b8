/** The sortable columns of the song tables and the value of a song in each. */
import { sortRows, type SortChoice } from "../widgets";

export const SONG_SORT_COLUMNS = ["title", "singer", "album", "duration"] as const;
export type SongSortColumn = (typeof SONG_SORT_COLUMNS)[number];

export interface SortableSong {
  title?: string;
  singerName?: string;
  albumTitle?: string;
  albumName?: string;
  duration?: number;
}

function valueOf(song: SortableSong, column: SongSortColumn) {
  switch (column) {
    case "title":
      return song.title;
    case "singer":
      return song.singerName;
    case "album":
      return song.albumTitle || song.albumName;
    case "duration":
      return song.duration;
  }
}

/** The songs in the chosen order; the service's order without a choice. */
export function sortSongs<T extends SortableSong>(songs: readonly T[], choice: SortChoice<SongSortColumn> | null): T[] {
  return sortRows(songs, choice, valueOf);
}
