import { useEffect } from "react";
import { getAudioElement, seekAudioBy } from "./audio-element";
import { playerStore } from "../state";

const SEEK_STEP = 5;

/** Roles of controls that take keys themselves: the shared select box is a button with role combobox. */
const INPUT_ROLES = ["combobox", "listbox", "option", "textbox", "searchbox", "spinbutton", "slider"];
const INPUT_LIKE = [
  "input",
  "textarea",
  "select",
  "[contenteditable='true']",
  "[contenteditable='']",
  ...INPUT_ROLES.map((role) => `[role='${role}']`),
].join(", ");

/** A target inside an input, text area, select box or editable element keeps its keys. */
export function isInputLike(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target instanceof HTMLElement && target.isContentEditable) return true;
  return !!target.closest(INPUT_LIKE);
}

type KeyPress = Pick<KeyboardEvent, "key" | "code" | "target"> & { defaultPrevented?: boolean };

/**
 * Handles one key press; true when the press was used (its default is then
 * prevented). A press that something above the page already used (an open
 * option list or context menu closing on Escape) is left alone, so one Escape
 * closes only the topmost thing.
 */
export function handlePlayerKey(event: KeyPress): boolean {
  if (event.defaultPrevented || isInputLike(event.target)) return false;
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
