import { useQuery } from "@tanstack/react-query";
import { AlbumApi, PlaylistApi, queryKeys, SearchApi, SingerApi, SongApi, type Album, type Page, type Singer } from "../client";
import { listOf } from "./library-lists";

export type SearchTab = "songs" | "singers" | "albums" | "lyrics" | "playlists";
export const RESULT_COUNT = 100;

/** The reads of the results page: only the tab on show, only with a keyword. */
export function useSearchResults(spaceId: number, keyword: string, tab: SearchTab) {
  const on = (which: SearchTab) => keyword !== "" && tab === which;
  const songs = useQuery({
    queryKey: queryKeys.searchResults("songs", spaceId, keyword),
    queryFn: async () => (await SongApi.list({ keyword, pageNum: 1, pageSize: RESULT_COUNT }))?.list ?? [],
    enabled: on("songs"),
  });
  const singers = useQuery({
    queryKey: queryKeys.searchResults("singers", spaceId, keyword),
    queryFn: async () =>
      listOf(await (SingerApi.list({ keyword, pageNum: 1, pageSize: RESULT_COUNT }) as Promise<Singer[] | Page<Singer>>)),
    enabled: on("singers"),
  });
  const albums = useQuery({
    queryKey: queryKeys.searchResults("albums", spaceId, keyword),
    queryFn: async () =>
      listOf(await (AlbumApi.list({ keyword, pageNum: 1, pageSize: RESULT_COUNT }) as Promise<Album[] | Page<Album>>)),
    enabled: on("albums"),
  });
  const lyrics = useQuery({
    queryKey: queryKeys.searchResults("lyrics", spaceId, keyword),
    queryFn: async () => (await SearchApi.lyrics(keyword, RESULT_COUNT)) ?? [],
    enabled: on("lyrics"),
  });
  const playlists = useQuery({
    queryKey: queryKeys.searchResults("playlists", spaceId, keyword),
    queryFn: async () => listOf(await PlaylistApi.list({ keyword, pageNum: 1, pageSize: RESULT_COUNT })),
    enabled: on("playlists"),
  });
  return { songs, singers, albums, lyrics, playlists };
}
