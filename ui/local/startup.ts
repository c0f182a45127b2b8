// What the main application starts for local media.
import { setLocalMetadataReader } from "../playback";
import { localMetadataKey, readCachedLocalMetadata, removeStaleLocalMetadata } from "../state";

export const AUTO_CLEAN_KEY = "music.settings.autoCleanCache";

/** Lets a playing local song take its cover and lyrics from the metadata cache. */
export function installLocalMetadataReader(): void {
  setLocalMetadataReader({ keyOf: localMetadataKey, readCached: readCachedLocalMetadata });
}

/** Removes metadata records older than 30 days unless the setting is off; nothing waits for it. */
export function cleanStaleLocalMetadata(): void {
  let setting: string | null = null;
  try {
    setting = localStorage.getItem(AUTO_CLEAN_KEY);
  } catch {
    setting = null;
  }
  if (setting === "false") return;
  void removeStaleLocalMetadata(30).catch(() => undefined);
}
