import { useEffect } from "react";
import { getAudioElement, seekAudioBy } from "./audio-element";
import { playerStore } from "./player-store";

const SEEK_STEP = 5;

function isTyping(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return (
    target instanceof HTMLInputElement ||
    target instanceof HTMLTextAreaElement ||
    target instanceof HTMLSelectElement ||
    target.isContentEditable ||
    !!target.closest("[contenteditable='true'], [contenteditable='']")
  );
}

/** Handles one key press; true when the press was used (its default is then prevented). */
export function handlePlayerKey(event: Pick<KeyboardEvent, "key" | "code" | "target">): boolean {
  if (isTyping(event.target)) return false;
  const store = playerStore.getState();
  const hasSong = !!store.currentSong;
  if (event.key === "Escape") {
    if (store.immersiveOpen) {
      store.toggleImmersive(false);
      return true;
    }
    if (store.queueOpen) {
      store.toggleQueue(false);
      return true;
    }
    return false;
  }
  if (event.code === "Space" || event.key === "MediaPlayPause") {
    if (!hasSong) return false;
    store.togglePlaying();
    return true;
  }
  if (event.key === "ArrowLeft" || event.key === "ArrowRight") {
    if (!hasSong || !getAudioElement()) return true;
    seekAudioBy(event.key === "ArrowLeft" ? -SEEK_STEP : SEEK_STEP);
    return true;
  }
  if (event.key === "MediaTrackPrevious") {
    store.playPrev();
    return true;
  }
  if (event.key === "MediaTrackNext") {
    store.playNext();
    return true;
  }
  return false;
}

/** The window-wide playback keys. */
export function usePlayerShortcuts(): void {
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (handlePlayerKey(event)) event.preventDefault();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);
}
