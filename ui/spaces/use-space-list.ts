/** The space list of the space pages, kept in SpaceStore too. */
import { useEffect } from "react";
import { useQuery } from "@tanstack/react-query";
import { queryKeys, useSessionStore } from "../client";
import { refreshRoleWhenListedDiffers, useSpaceStore, type Space } from "../state";

/**
 * Reads the list under ["space","options", current space id] through
 * `loadSpaces`. When a fresh list shows another role in the current space
 * than the one in use (an owner changed it meanwhile), the shell's role
 * refresh runs as it does after a refused request.
 */
export function useSpaceList() {
  const currentSpaceId = useSpaceStore((state) => state.currentSpaceId);
  const stored = useSpaceStore((state) => state.spaces);
  const isLoggedIn = useSessionStore((state) => state.isLoggedIn);
  const query = useQuery({
    queryKey: queryKeys.spaceOptions(currentSpaceId),
    queryFn: () => useSpaceStore.getState().loadSpaces(),
    enabled: isLoggedIn,
  });

  useEffect(() => {
    if (query.data) refreshRoleWhenListedDiffers(query.data);
  }, [query.data, query.dataUpdatedAt]);

  const spaces: Space[] = query.data ?? stored;
  return { query, spaces };
}
