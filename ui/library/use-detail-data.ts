import { useQuery } from "@tanstack/react-query";
import { AlbumApi, FavoriteApi, queryKeys, SongApi, type Album, type Page } from "../client";

export type DetailKind = "singer" | "album";

/** The songs shown on a detail page: the first 80 of the singer or album. */
export const DETAIL_SONG_LIMIT = 80;

/** Reads of a detail page; nothing is read without an item. */
export function useDetailData(spaceId: number, kind: DetailKind, itemId: number | null) {
  const present = itemId !== null;
  const songs = useQuery({
    queryKey: queryKeys.cloud("libraryDetailSongs", spaceId, kind, itemId),
    queryFn: () =>
      SongApi.list({
        pageNum: 1,
        pageSize: DETAIL_SONG_LIMIT,
        ...(kind === "singer" ? { singerId: itemId ?? undefined } : { albumId: itemId ?? undefined }),
      }),
    enabled: present,
  });
  const albums = useQuery({
    queryKey: queryKeys.cloud("libraryDetailAlbums", spaceId, itemId),
    queryFn: () => AlbumApi.list("", itemId ?? undefined) as Promise<Album[] | Page<Album>>,
    enabled: present && kind === "singer",
  });
  // Shares the library page's entry, so a heart set there shows here.
  const favorites = useQuery({
    queryKey: queryKeys.favorites("library-status", spaceId),
    queryFn: () => FavoriteApi.list({ pageNum: 1, pageSize: 500 }),
    enabled: present,
  });
  return { songs, albums, favorites };
}
