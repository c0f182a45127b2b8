// What the main application starts for local media.
import { AUTO_CLEAN_CACHE_KEY, removeStaleLocalMetadata } from "../state";

/** Removes metadata records older than 30 days unless the setting is off; nothing waits for it. */
export function cleanStaleLocalMetadata(): void {
  let setting: string | null = null;
  try {
    setting = localStorage.getItem(AUTO_CLEAN_CACHE_KEY);
  } catch {
    setting = null;
  }
  if (setting === "false") return;
  void removeStaleLocalMetadata(30).catch(() => undefined);
}
