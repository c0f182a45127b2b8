import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { queryKeys } from "../client";
import { isCloudSong, playerStore, type PlayerSong } from "../state";

/** After any change of the catalogue: the songs, singers and albums lists are read again. */
export function invalidateCatalogue(client: QueryClient): Promise<unknown> {
  return Promise.all([
    client.invalidateQueries({ queryKey: queryKeys.cloud("songs") }),
    client.invalidateQueries({ queryKey: queryKeys.cloud("singers") }),
    client.invalidateQueries({ queryKey: queryKeys.cloud("albums") }),
  ]);
}

export function useCatalogueChanged(): () => void {
  const client = useQueryClient();
  return () => void invalidateCatalogue(client);
}

export type DeletedItem = { kind: "song" | "singer" | "album"; id: number };

/** Whether a queue entry is gone with the deleted item (a singer or album takes its songs along). */
export function goneWith(entry: PlayerSong, deleted: DeletedItem): boolean {
  if (!isCloudSong(entry)) return false;
  if (deleted.kind === "song") return entry.id === deleted.id;
  if (deleted.kind === "singer") return entry.singerId === deleted.id;
  return entry.albumId === deleted.id;
}

/**
 * Takes deleted cloud songs out of the play queue, so it keeps playing the
 * others: removing the playing song moves on to the next one at 0 s (or stops
 * when none is left), as removing it by hand does. Local copies stay.
 */
export function dropDeletedFromQueue(deleted: DeletedItem): void {
  const store = playerStore.getState();
  for (let index = store.queue.length - 1; index >= 0; index -= 1) {
    const entry = playerStore.getState().queue[index];
    if (entry && goneWith(entry, deleted)) playerStore.getState().removeFromQueue(index);
  }
}
