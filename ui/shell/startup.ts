/** Start-up of the main application, in its fixed order. */
import type { QueryClient } from "@tanstack/react-query";
import { createQueryClient, setAuthSpaceApplier, setBeforeLogout, useSessionStore } from "../client";
import { flushBeforeQuit, onBeforeQuit, onCloseRequested } from "../host";
import { cleanStaleLocalMetadata, flushLocalMusicSave, installLocalMetadataReader } from "../local";
import { playerStore, writeSnapshot } from "../playback";
import { onSpaceChange, useSpaceStore } from "../spaces";
import { installSessionReactions } from "./session-reactions";
import { restoreShell } from "./shell-store";
import { resetForSpaceChange, setCloudQueueClearer } from "./space-reset";
import { storePage } from "./pages";
import { useShellStore } from "./shell-store";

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
  installLocalMetadataReader();
  cleanStaleLocalMetadata();
  const removeReactions = installSessionReactions(queryClient);

  storePage(useShellStore.getState().page);
  // Before the app goes: the local library's due write, and the player's
  // position, which is otherwise written at most every 1.5 s.
  const stopFlushes = [
    onBeforeQuit(flushLocalMusicSave),
    onBeforeQuit(() => writeSnapshot(playerStore.getState())),
  ];
  // Closing the main window quits the app as well.
  const stopCloseFlush = onCloseRequested(() => flushBeforeQuit());
  const dispose = () => {
    for (const stop of stopFlushes) stop();
    stopCloseFlush();
    removeReactions();
    stopResets();
    setAuthSpaceApplier(() => {});
  };
  return { queryClient, dispose };
}
