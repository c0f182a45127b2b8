/** The keyed query cache: one per window, keys by area and current space id. */
import { QueryClient, onlineManager, type QueryKey } from "@tanstack/react-query";

export type QueryArea =
  | "cloud"
  | "enums"
  | "favorites"
  | "playlists"
  | "search-results"
  | "global-search"
  | "upload"
  | "stats"
  | "space"
  | "user-me"
  | "user-profile";

/** Delay before the n-th retry (n from 0): 1 s, 2 s, 4 s … at most 30 s. */
export function retryDelay(attemptIndex: number): number {
  return Math.min(1000 * 2 ** attemptIndex, 30_000);
}

export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        retry: 3,
        // Offline (the service out of reach counts) a failed read waits for the
        // service at once instead of showing "refreshing" through a delay first.
        retryDelay: (attemptIndex) => (onlineManager.isOnline() ? retryDelay(attemptIndex) : 0),
        staleTime: 0,
        gcTime: 5 * 60 * 1000,
        refetchOnMount: true,
        refetchOnWindowFocus: true,
        refetchOnReconnect: true,
        networkMode: "online",
      },
      // Writes are never held back: without the service they fail with their own error at once.
      mutations: { retry: false, networkMode: "always" },
    },
  });
}

/**
 * A key: the area first, then (for space-bound areas) the current space id and
 * the parameters. Pages pass the parts in the documented order, for example
 * `areaKey("cloud", "songs", spaceId, keyword)` or `areaKey("stats", spaceId)`.
 */
export function areaKey(area: QueryArea, ...parts: unknown[]): QueryKey {
  return [area, ...parts];
}

export const queryKeys = {
  cloud: (kind: "songs" | "singers" | "albums" | string, ...parts: unknown[]) => areaKey("cloud", kind, ...parts),
  enums: (kind: "genres" | "languages") => areaKey("enums", kind),
  favorites: (...parts: unknown[]) => areaKey("favorites", ...parts),
  playlists: (...parts: unknown[]) => areaKey("playlists", ...parts),
  searchResults: (...parts: unknown[]) => areaKey("search-results", ...parts),
  globalSearch: (...parts: unknown[]) => areaKey("global-search", ...parts),
  upload: (...parts: unknown[]) => areaKey("upload", ...parts),
  stats: (spaceId: number) => areaKey("stats", spaceId),
  spaceOptions: (...parts: unknown[]) => areaKey("space", "options", ...parts),
  userMe: (...parts: unknown[]) => areaKey("user-me", ...parts),
  userProfile: (spaceId: number) => areaKey("user-profile", spaceId),
};

/** Invalidates every entry whose key begins with the given prefix. */
export function invalidateByPrefix(client: QueryClient, ...prefix: unknown[]): Promise<void> {
  return client.invalidateQueries({ queryKey: prefix });
}

/** Removes every entry whose key begins with the given prefix. */
export function removeByPrefix(client: QueryClient, ...prefix: unknown[]): void {
  client.removeQueries({ queryKey: prefix });
}
