import { useMemo } from "react";
import type { Song } from "../client";
import { SONG_SORT_COLUMNS, sortSongs } from "../state";
import { selectedItems, useRowSelection, useSortChoice } from "../widgets";

/**
 * What a song table shows of a page's songs: sorted by the page's kept
 * choice, with the selected rows. Sorting changes the view only; the list
 * handed in keeps its order.
 */
export function useSongView(page: string, songs: readonly Song[]) {
  const sort = useSortChoice(page, SONG_SORT_COLUMNS);
  const shown = useMemo(() => sortSongs(songs, sort.choice), [songs, sort.choice]);
  const order = useMemo(() => shown.map((song) => song.id), [shown]);
  const selection = useRowSelection(order);
  const selected = useMemo(() => selectedItems(shown, selection.selection, (song) => song.id), [shown, selection.selection]);
  return { shown, sort, selection, selected };
}
