/** What runs whenever the current space changes. */
import type { QueryClient } from "@tanstack/react-query";
import { useSpaceDetailStore } from "./space-detail-store";
import { type SpaceChange } from "./space-store";
import { useDetailStore, usePlaylistDetailStore, useSearchKeywordStore } from "./navigation-stores";

let clearCloudQueue: () => void = () => {};

/** The player store registers how cloud songs leave its queue. */
export function setCloudQueueClearer(clearer: () => void): void {
  clearCloudQueue = clearer;
}

export function resetSpaceViews(): void {
  useDetailStore.getState().clear();
  usePlaylistDetailStore.getState().clear();
  useSpaceDetailStore.getState().clear();
  useSearchKeywordStore.getState().clear();
  clearCloudQueue();
}

export const SPACE_BOUND_AREAS = [
  "cloud",
  "favorites",
  "playlists",
  "upload",
  "search-results",
  "global-search",
  "stats",
  "space",
  "user-me",
  "user-profile",
] as const;

export function resetSpaceQueries(client: QueryClient): void {
  for (const area of SPACE_BOUND_AREAS) client.removeQueries({ queryKey: [area] });
  void client.invalidateQueries({ queryKey: ["space", "options"] });
}

/**
 * The shell's answer to a change of the current space: views always, then the
 * space-bound queries when the space was switched or cleared (a sign-in keeps
 * the cache; signing out clears it whole).
 */
export function resetForSpaceChange(change: SpaceChange): void {
  resetSpaceViews();
  if (change.kind !== "signed-in") resetSpaceQueries(change.client);
}
