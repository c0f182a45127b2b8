import { playerStore } from "../state";

/** The window's one media element, once the player bar has created it. */
let element: HTMLAudioElement | null = null;

export function registerAudioElement(audio: HTMLAudioElement | null): void {
  element = audio;
}

export function getAudioElement(): HTMLAudioElement | null {
  return element;
}

/** Moves the element to the position and tells the store; nothing before the element exists. */
export function seekAudio(seconds: number): void {
  if (!element) return;
  element.currentTime = seconds;
  playerStore.getState().setCurrentTime(seconds);
}

/** A key-driven seek: the element's position plus the step, kept inside the song. */
export function seekAudioBy(step: number): void {
  if (!element) return;
  const length = Number.isFinite(element.duration) && element.duration > 0
    ? element.duration
    : playerStore.getState().duration || 0;
  seekAudio(Math.min(length, Math.max(0, element.currentTime + step)));
}
