import { useSyncExternalStore } from "react";

function subscribe(changed: () => void): () => void {
  document.addEventListener("visibilitychange", changed);
  return () => document.removeEventListener("visibilitychange", changed);
}

/** Whether the page is visible now; false while its window is minimised or hidden. */
export function pageVisible(): boolean {
  return typeof document === "undefined" || document.visibilityState !== "hidden";
}

/** `pageVisible`, re-rendering when it changes. */
export function usePageVisible(): boolean {
  return useSyncExternalStore(subscribe, pageVisible, () => true);
}
