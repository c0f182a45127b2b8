/** Start-up of the main application, in its fixed order. */
import type { QueryClient } from "@tanstack/react-query";
import {
  createQueryClient,
  createQueryPersistence,
  getBaseUrl,
  installReachabilityWatch,
  isOutage,
  onBaseUrlChange,
  setAuthSpaceApplier,
  setBeforeLogout,
  useServiceReachability,
  useSessionStore,
  type PersistScope,
} from "../client";
import { flushBeforeQuit, onBeforeQuit, onCloseRequested } from "../host";
import { cleanStaleLocalMetadata } from "../local";
import { setLocalMetadataReader } from "../playback";
import {
  flushLocalMusicSave,
  installOfflineSync,
  localMetadataKey,
  onSpaceChange,
  playerStore,
  readCachedLocalMetadata,
  resetForSpaceChange,
  restoreShell,
  retryFailedImages,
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

/** Whose cached service data may be kept on disk now: nobody's while signed out. */
function persistScopeNow(): PersistScope | null {
  const session = useSessionStore.getState();
  if (!session.isLoggedIn) return null;
  return { baseUrl: getBaseUrl(), userId: session.userId, spaceId: useSpaceStore.getState().currentSpaceId };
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
  // A restored queue too large for local storage follows from IndexedDB; its song is in place already.
  void playerStore.getState().loadStoredQueue();
  const stopReachability = installReachabilityWatch();
  // Covers that could not be fetched during an outage are asked for again once it ends.
  const stopImageRetry = useServiceReachability.subscribe((now, before) => {
    if (isOutage(before) && !isOutage(now)) retryFailedImages();
  });
  // Songs saved for offline: their marks, and their set kept in step with the service.
  const stopOfflineSync = installOfflineSync();
  // The last data seen is on screen at once, from disk, and is read again in
  // the background. The stored copy follows the session, the space and the
  // address; it moves before a space switch drops the old space's entries.
  const persistence = createQueryPersistence(queryClient);
  const followScope = () => persistence.setScope(persistScopeNow());
  followScope();
  const stopFollowing = [
    useSessionStore.subscribe(followScope),
    useSpaceStore.subscribe(followScope),
    onBaseUrlChange(followScope),
  ];
  // A playing local song takes its cover and lyrics from the metadata cache.
  setLocalMetadataReader({ keyOf: localMetadataKey, readCached: readCachedLocalMetadata });
  cleanStaleLocalMetadata();
  const removeReactions = installSessionReactions(queryClient);

  storePage(useShellStore.getState().page);
  // Before the app goes: the local library's due write, and the player's
  // position, which is otherwise written at most every 1.5 s.
  const stopFlushes = [
    onBeforeQuit(flushLocalMusicSave),
    onBeforeQuit(() => playerStore.getState().flushSnapshot()),
  ];
  // Closing the main window quits the app as well.
  const stopCloseFlush = onCloseRequested(() => flushBeforeQuit());
  const dispose = () => {
    for (const stop of stopFlushes) stop();
    stopCloseFlush();
    for (const stop of stopFollowing) stop();
    persistence.dispose();
    stopReachability();
    stopImageRetry();
    stopOfflineSync();
    removeReactions();
    stopResets();
    setAuthSpaceApplier(() => {});
  };
  return { queryClient, dispose };
}
