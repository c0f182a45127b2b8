import { useEffect } from "react";
import { getAudioElement, seekAudioBy } from "./audio-element";
import {
  FOCUS_SEARCH_EVENT,
  VOLUME_STEP,
  isInputLike,
  playerStore,
  shortcutOf,
  useShellStore,
  type ShortcutAction,
} from "../state";

export { isInputLike };

const SEEK_STEP = 5;

type KeyPress = Pick<KeyboardEvent, "key" | "code" | "target"> &
  Partial<Pick<KeyboardEvent, "ctrlKey" | "altKey" | "shiftKey" | "metaKey">> & { defaultPrevented?: boolean };

// The volume before "M" muted, given back by the next "M".
let volumeBeforeMute = 1;

function clampVolume(volume: number): number {
  return Math.round(Math.min(1, Math.max(0, volume)) * 100) / 100;
}

/** Runs a table action; true when the press was used. */
function runShortcut(action: ShortcutAction): boolean {
  const store = playerStore.getState();
  const hasSong = !!store.currentSong;
  switch (action) {
    case "toggle-playing":
      if (!hasSong) return false;
      store.togglePlaying();
      return true;
    case "seek-back":
    case "seek-forward":
      if (hasSong && getAudioElement()) seekAudioBy(action === "seek-back" ? -SEEK_STEP : SEEK_STEP);
      return true;
    case "previous":
      store.playPrev();
      return true;
    case "next":
      store.playNext();
      return true;
    case "volume-up":
    case "volume-down":
      store.setVolume(clampVolume(store.volume + (action === "volume-up" ? VOLUME_STEP : -VOLUME_STEP)));
      return true;
    case "mute":
      if (store.volume > 0) {
        volumeBeforeMute = store.volume;
        store.setVolume(0);
      } else store.setVolume(volumeBeforeMute > 0 ? volumeBeforeMute : 1);
      return true;
    case "search":
      window.dispatchEvent(new Event(FOCUS_SEARCH_EVENT));
      return true;
    case "go-back":
      useShellStore.getState().onGoBack();
      return true;
    case "go-forward":
      useShellStore.getState().onGoForward();
      return true;
    case "immersive":
      if (!hasSong) return false;
      store.toggleImmersive(!store.immersiveOpen);
      return true;
    case "queue":
      store.toggleQueue();
      return true;
  }
}

/**
 * Handles one key press; true when the press was used (its default is then
 * prevented). A press that something above the page already used (an open
 * option list or context menu closing on Escape) is left alone, so one Escape
 * closes only the topmost thing.
 */
export function handlePlayerKey(event: KeyPress): boolean {
  if (event.defaultPrevented || isInputLike(event.target)) return false;
  const store = playerStore.getState();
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
  if (event.key === "MediaPlayPause") return runShortcut("toggle-playing");
  if (event.key === "MediaTrackPrevious") return runShortcut("previous");
  if (event.key === "MediaTrackNext") return runShortcut("next");
  const action = shortcutOf({
    key: event.key,
    code: event.code,
    ctrlKey: !!event.ctrlKey,
    altKey: !!event.altKey,
    shiftKey: !!event.shiftKey,
    metaKey: !!event.metaKey,
  });
  return action ? runShortcut(action) : false;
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
