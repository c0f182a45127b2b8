/** Start-up of the main application, in its fixed order. */
import type { QueryClient } from "@tanstack/react-query";
import { createQueryClient, setBeforeLogout, useSessionStore } from "../client";
import { cleanStaleLocalMetadata, installLocalMetadataReader } from "../local";
import { playerStore } from "../playback";
import { useSpaceStore } from "../spaces";
import { installSessionReactions } from "./session-reactions";
import { restoreShell } from "./shell-store";
import { setCloudQueueClearer } from "./space-reset";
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

  const queryClient = createQueryClient();
  restoreShell();

  useSessionStore.getState().restore();
  useSpaceStore.getState().restore();
  installLocalMetadataReader();
  cleanStaleLocalMetadata();
  const dispose = installSessionReactions(queryClient);

  storePage(useShellStore.getState().page);
  return { queryClient, dispose };
}
