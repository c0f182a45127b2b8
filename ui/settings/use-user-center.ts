/** The five reads of the user centre, all keyed by the current space. */
import { useQuery } from "@tanstack/react-query";
import { FavoriteApi, PlaylistApi, queryKeys, useSessionStore } from "../client";
import { StatsApi, useCurrentSpaceId } from "../state";
import { UserApi } from "./user-api";

export const PREVIEW_KEY = "user-center-preview";

export function useUserCenterData() {
  const isLoggedIn = useSessionStore((state) => state.isLoggedIn);
  const spaceId = useCurrentSpaceId();
  const profile = useQuery({
    queryKey: queryKeys.userProfile(spaceId),
    queryFn: () => UserApi.profile(),
    enabled: isLoggedIn,
  });
  const me = useQuery({
    queryKey: queryKeys.userMe(spaceId),
    queryFn: () => UserApi.me(),
    enabled: isLoggedIn,
  });
  const favorites = useQuery({
    queryKey: queryKeys.favorites(spaceId, PREVIEW_KEY),
    queryFn: () => FavoriteApi.list({ pageNum: 1, pageSize: 5 }),
    enabled: isLoggedIn,
  });
  const playlists = useQuery({
    queryKey: queryKeys.playlists(spaceId, PREVIEW_KEY),
    queryFn: () => PlaylistApi.list({ pageNum: 1, pageSize: 6 }),
    enabled: isLoggedIn,
  });
  const stats = useQuery({
    queryKey: queryKeys.stats(spaceId),
    queryFn: () => StatsApi.getSpaceStats(),
    enabled: isLoggedIn && spaceId > 0,
  });
  return { spaceId, profile, me, favorites, playlists, stats };
}
