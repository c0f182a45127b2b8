import { useQuery } from "@tanstack/react-query";
import { AlbumApi, FavoriteApi, PlaylistApi, queryKeys, SearchApi, SingerApi, SongApi, type Album, type Page, type Singer } from "../client";
import { listOf } from "./library-lists";

export type SearchTab = "songs" | "singers" | "albums" | "lyrics" | "playlists";
export const RESULT_COUNT = 100;

export const SEARCH_TABS: readonly SearchTab[] = ["songs", "singers", "albums", "lyrics", "playlists"];

/**
 * The reads of the results page, one per tab, all with the keyword: every tab
 * shows its count, and the page opens on the first tab that found something.
 */
export function useSearchResults(spaceId: number, keyword: string) {
  const on = () => keyword !== "";
  const songs = useQuery({
    queryKey: queryKeys.searchResults("songs", spaceId, keyword),
    queryFn: async () => (await SongApi.list({ keyword, pageNum: 1, pageSize: RESULT_COUNT }))?.list ?? [],
    enabled: on(),
  });
  const singers = useQuery({
    queryKey: queryKeys.searchResults("singers", spaceId, keyword),
    queryFn: async () =>
      listOf(await (SingerApi.list({ keyword, pageNum: 1, pageSize: RESULT_COUNT }) as Promise<Singer[] | Page<Singer>>)),
    enabled: on(),
  });
  const albums = useQuery({
    queryKey: queryKeys.searchResults("albums", spaceId, keyword),
    queryFn: async () =>
      listOf(await (AlbumApi.list({ keyword, pageNum: 1, pageSize: RESULT_COUNT }) as Promise<Album[] | Page<Album>>)),
    enabled: on(),
  });
  const lyrics = useQuery({
    queryKey: queryKeys.searchResults("lyrics", spaceId, keyword),
    queryFn: async () => (await SearchApi.lyrics(keyword, RESULT_COUNT)) ?? [],
    enabled: on(),
  });
  const playlists = useQuery({
    queryKey: queryKeys.searchResults("playlists", spaceId, keyword),
    queryFn: async () => listOf(await PlaylistApi.list({ keyword, pageNum: 1, pageSize: RESULT_COUNT })),
    enabled: on(),
  });
  // Favourites of the space, shared with the library page, for the hearts of the song rows.
  const favorites = useQuery({
    queryKey: queryKeys.favorites("library-status", spaceId),
    queryFn: () => FavoriteApi.list({ pageNum: 1, pageSize: 500 }),
    enabled: on(),
  });
  return { songs, singers, albums, lyrics, playlists, favorites };
}

type Reads = Omit<ReturnType<typeof useSearchResults>, "favorites">;

/** How many results each tab has; undefined while its read has not answered. */
export function resultCounts(reads: Reads): Record<SearchTab, number | undefined> {
  const counts = {} as Record<SearchTab, number | undefined>;
  for (const tab of SEARCH_TABS) {
    const read = reads[tab];
    counts[tab] = read.isSuccess ? (read.data ?? []).length : read.isError ? 0 : undefined;
  }
  return counts;
}

/**
 * The tab the page opens on: the first, in tab order, that has results once
 * every tab before it has answered empty; songs when nothing was found.
 */
export function firstTabWithResults(counts: Record<SearchTab, number | undefined>): SearchTab {
  for (const tab of SEARCH_TABS) {
    const count = counts[tab];
    if (count === undefined || count > 0) return tab;
  }
  return "songs";
}
