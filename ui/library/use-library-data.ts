import { useQuery } from "@tanstack/react-query";
import { AlbumApi, EnumApi, FavoriteApi, PlaylistApi, queryKeys, SingerApi, SongApi, type Album, type Page, type Singer } from "../client";
import type { LibraryTab } from "../state";

export interface LibraryFilters {
  keyword: string;
  genre: string;
  language: string;
  initial: string;
}

export type SongScope = { kind: "singer"; id: number; name: string } | { kind: "album"; id: number; title: string } | null;

/** Every read of the library page, keyed by the current space and the filters. */
export function useLibraryData(spaceId: number, tab: LibraryTab, filters: LibraryFilters, scope: SongScope) {
  const { keyword, genre, language, initial } = filters;
  const singerId = scope?.kind === "singer" ? scope.id : undefined;
  const albumId = scope?.kind === "album" ? scope.id : undefined;

  const songs = useQuery({
    queryKey: queryKeys.cloud("songs", spaceId, keyword, singerId, albumId, genre, language, initial),
    queryFn: ({ signal }) =>
      SongApi.list({ pageNum: 1, pageSize: 50, keyword, singerId, albumId, genre, language, initial }, { signal }),
  });
  const singers = useQuery({
    queryKey: queryKeys.cloud("singers", spaceId, keyword, genre, language, initial),
    queryFn: ({ signal }) =>
      SingerApi.list({ keyword, genre, language, initial, pageNum: 1, pageSize: 100 }, { signal }) as Promise<
        Singer[] | Page<Singer>
      >,
  });
  const albums = useQuery({
    queryKey: queryKeys.cloud("albums", spaceId, keyword, genre, initial),
    queryFn: ({ signal }) =>
      AlbumApi.list({ keyword, genre, initial, pageNum: 1, pageSize: 100 }, undefined, { signal }) as Promise<Album[] | Page<Album>>,
    enabled: tab !== "singers",
  });
  const genres = useQuery({ queryKey: queryKeys.enums("genres"), queryFn: ({ signal }) => EnumApi.genres({ signal }) });
  const languages = useQuery({ queryKey: queryKeys.enums("languages"), queryFn: ({ signal }) => EnumApi.languages({ signal }) });
  const favorites = useQuery({
    queryKey: queryKeys.favorites("library-status", spaceId),
    queryFn: ({ signal }) => FavoriteApi.list({ pageNum: 1, pageSize: 500 }, { signal }),
  });
  const playlists = useQuery({
    queryKey: queryKeys.playlists("library-picker", spaceId),
    queryFn: ({ signal }) => PlaylistApi.list({ pageNum: 1, pageSize: 100 }, { signal }),
  });

  return { songs, singers, albums, genres, languages, favorites, playlists };
}
