/** Start-up of the main application, in its fixed order. */
import type { QueryClient } from "@tanstack/react-query";
import { createQueryClient, setAuthSpaceApplier, setBeforeLogout, useSessionStore } from "../client";
import { cleanStaleLocalMetadata } from "../local";
import { setLocalMetadataReader } from "../playback";
import {
  localMetadataKey,
  onSpaceChange,
  playerStore,
  readCachedLocalMetadata,
  resetForSpaceChange,
  restoreShell,
  setCloudQueueClearer,
  storePage,
  useShellStore,
  useSpaceStore,
} from "../state";
import { installSessionReactions } from "../shell";

export interface MainApplication {
  queryClient: QueryClient;
  /** Removes the window-event reactions (tests). */
  dispose(): void;
}

export function startMainApplication(): MainApplication {
  const clearCloudQueue = () => playerStore.getState().clearCloudQueue();
  setBeforeLogout(clearCloudQueue);
  setCloudQueueClearer(clearCloudQueue);
  // A sign-in answer's space is applied with its token, before any page sees the session.
  setAuthSpaceApplier((result) => useSpaceStore.getState().applyAuthSpace(result));
  const stopResets = onSpaceChange(resetForSpaceChange);

  const queryClient = createQueryClient();
  restoreShell();

  useSessionStore.getState().restore();
  useSpaceStore.getState().restore();
  // A playing local song takes its cover and lyrics from the metadata cache.
  setLocalMetadataReader({ keyOf: localMetadataKey, readCached: readCachedLocalMetadata });
  cleanStaleLocalMetadata();
  const removeReactions = installSessionReactions(queryClient);

  storePage(useShellStore.getState().page);
  const dispose = () => {
    removeReactions();
    stopResets();
    setAuthSpaceApplier(() => {});
  };
  return { queryClient, dispose };
}
