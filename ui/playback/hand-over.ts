/**
 * The moment the next song's element starts at the end of the current one.
 *
 * A media element reports its position only every quarter of a second or
 * so, and `ended` comes a little after the last sound, so waiting for it
 * leaves a gap. Instead, once the current song is within a second of its
 * end, a timer starts the next element when the current one has as much
 * left as the next one needs to sound after `play()`.
 */

/** Seconds before the end from which the start of the next song is timed. */
export const HAND_OVER_WINDOW = 1;

/** Milliseconds a loaded, paused element takes from `play()` to its first sound. */
export const START_LEAD_MS = 10;

interface Position {
  paused: boolean;
  currentTime: number;
  duration: number;
  playbackRate: number;
}

/**
 * Milliseconds until the next element should start, or null while the
 * current one is paused, of unknown length or not yet near its end.
 */
export function handOverDelay(element: Position): number | null {
  return startDelay(element, 0);
}

/**
 * The same timing for a next song that starts `overlap` seconds before the
 * current one ends (a crossfade): null until the current one is within a
 * second of that moment.
 */
export function startDelay(element: Position, overlap: number): number | null {
  const { paused, currentTime, duration } = element;
  if (paused || !Number.isFinite(duration) || duration <= 0) return null;
  const rate = element.playbackRate > 0 ? element.playbackRate : 1;
  const left = (duration - currentTime) / rate - Math.max(0, overlap);
  if (left > HAND_OVER_WINDOW) return null;
  return Math.max(0, left * 1000 - START_LEAD_MS);
}

/** One of the player's two media elements: the one playing, and the one holding the next song. */
export function createOutputElement(): HTMLAudioElement {
  const element = document.createElement("audio");
  element.preload = "auto";
  element.crossOrigin = "anonymous";
  element.className = "player-audio";
  return element;
}
