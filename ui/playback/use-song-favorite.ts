import { useQuery, useQueryClient } from "@tanstack/react-query";
import { FavoriteApi, queryKeys } from "../client";
import { useCurrentSpaceId } from "../state";

/** Favourite status of a cloud song and its toggle; failures are not shown. */
export function useSongFavorite(songId: number | null) {
  const spaceId = useCurrentSpaceId();
  const client = useQueryClient();
  const statusKey = queryKeys.favorites("status", spaceId, songId);
  const status = useQuery({
    queryKey: statusKey,
    queryFn: () => FavoriteApi.status(songId as number),
    enabled: songId !== null,
  });
  const favorited = !!status.data?.favorited;

  async function toggle() {
    if (songId === null) return;
    try {
      if (favorited) await FavoriteApi.remove(songId);
      else await FavoriteApi.add(songId);
    } catch {
      // The mark simply stays as it was.
    }
    await Promise.all([
      client.invalidateQueries({ queryKey: queryKeys.favorites() }),
      client.invalidateQueries({ queryKey: statusKey }),
    ]);
  }

  return { favorited, toggle };
}
