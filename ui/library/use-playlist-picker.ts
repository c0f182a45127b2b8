import { useQuery } from "@tanstack/react-query";
import { PlaylistApi, queryKeys } from "../client";
import { useCurrentSpaceId } from "../state";

/** The space's playlists a song can be added to: the first hundred, as the library's picker reads them. */
export function usePlaylistPicker() {
  const spaceId = useCurrentSpaceId();
  return useQuery({
    queryKey: queryKeys.playlists("library-picker", spaceId),
    queryFn: ({ signal }) => PlaylistApi.list({ pageNum: 1, pageSize: 100 }, { signal }),
  });
}
