/**
 * Where the lyrics window goes on its monitor, when it lets the pointer
 * through, and when the settings window closes by itself. Plain rules over
 * numbers so that they can be checked without windows.
 */
import type { LyricsPosition } from "../state";

export interface Point {
  x: number;
  y: number;
}

export interface Extent {
  width: number;
  height: number;
}

/** A rectangle: left, top, width and height. */
export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface WorkArea {
  position: Point;
  size: Extent;
}

/** How often the lyrics window checks the pointer. */
export const POINTER_POLL_MS = 90;
/** The settings window closes once the pointer has been elsewhere this long. */
export const SETTINGS_AUTO_CLOSE_MS = 650;
/** The box of the lyric text is enlarged by this on every side. */
export const LINE_SLACK_PX = 8;

/**
 * The lyrics window's top-left corner on the monitor's work area, in the
 * work area's physical pixels: centred across, and at the top, the middle or
 * the bottom with a margin of 32 logical pixels.
 */
export function lyricsPlacement(position: LyricsPosition, workArea: WorkArea, scaleFactor: number, window: Extent): Point {
  const margin = Math.round(32 * scaleFactor);
  const { x: left, y: top } = workArea.position;
  const { width, height } = workArea.size;
  const x = left + Math.max(0, Math.round((width - window.width) / 2));
  let y: number;
  if (position === "top") y = top + margin;
  else if (position === "center") y = top + Math.max(0, Math.round((height - window.height) / 2));
  else y = top + Math.max(0, height - window.height - margin);
  return { x, y };
}

/** Identifies an applied placement: the same key again means nothing to do. */
export function placementKey(position: LyricsPosition, at: Point): string {
  return `${position}:${at.x}:${at.y}`;
}

/** The settings window's top-left corner in logical pixels, below and left of the pointer; null when the pointer is unknown. */
export function settingsWindowPosition(pointer: Point | null, scaleFactor: number): Point | null {
  if (!pointer) return null;
  const scale = scaleFactor > 0 ? scaleFactor : 1;
  return { x: Math.max(0, pointer.x / scale - 115), y: Math.max(0, pointer.y / scale + 16) };
}

export function contains(box: Box | null, point: Point, slack = 0): boolean {
  if (!box) return false;
  return (
    point.x >= box.left - slack &&
    point.x <= box.left + box.width + slack &&
    point.y >= box.top - slack &&
    point.y <= box.top + box.height + slack
  );
}

/** The pointer, in physical screen pixels, as logical pixels inside the window. */
export function pointerInWindow(pointer: Point, windowPosition: Point, scaleFactor: number): Point {
  const scale = scaleFactor > 0 ? scaleFactor : 1;
  return { x: (pointer.x - windowPosition.x) / scale, y: (pointer.y - windowPosition.y) / scale };
}

/** A box of the view (logical pixels) on the screen (physical pixels). */
export function boxOnScreen(box: Box, windowPosition: Point, scaleFactor: number): Box {
  return {
    left: windowPosition.x + box.left * scaleFactor,
    top: windowPosition.y + box.top * scaleFactor,
    width: box.width * scaleFactor,
    height: box.height * scaleFactor,
  };
}

export interface PointerFacts {
  /** The pointer lies within the window. */
  inside: boolean;
  /** Within the lyric text's box enlarged by 8 px. */
  nearLine: boolean;
  /** Within the toolbar's box. */
  overToolbar: boolean;
}

/** Reads where the pointer is, from the window's geometry and the view's boxes (logical). */
export function pointerFacts(
  pointer: Point,
  window: { position: Point; size: Extent; scaleFactor: number },
  lineBox: Box | null,
  toolbarBox: Box | null,
): PointerFacts {
  const scale = window.scaleFactor > 0 ? window.scaleFactor : 1;
  const local = pointerInWindow(pointer, window.position, scale);
  const inside = local.x >= 0 && local.y >= 0 && local.x < window.size.width / scale && local.y < window.size.height / scale;
  return {
    inside,
    nearLine: contains(lineBox, local, LINE_SLACK_PX),
    overToolbar: contains(toolbarBox, local),
  };
}

/**
 * The next ignoring state. While the window lets the pointer through, only
 * coming near the line makes it interactive; while interactive, it stays so
 * only while the pointer is inside and near the line or over the toolbar.
 */
export function nextIgnoring(ignoring: boolean, facts: PointerFacts): boolean {
  if (ignoring) return !facts.nearLine;
  return !(facts.inside && (facts.nearLine || facts.overToolbar));
}

/** The settings window's auto-close timer: when it started, or null while stopped. */
export type AutoCloseTimer = number | null;

export interface AutoCloseFacts {
  settingsOpen: boolean;
  /** Over the toolbar's settings button, or inside the settings window. */
  pointerOnSettings: boolean;
  now: number;
}

/** Advances the timer; `close` says to close the settings window now. */
export function stepAutoClose(timer: AutoCloseTimer, facts: AutoCloseFacts): { timer: AutoCloseTimer; close: boolean } {
  if (!facts.settingsOpen || facts.pointerOnSettings) return { timer: null, close: false };
  if (timer === null) return { timer: facts.now, close: false };
  if (facts.now - timer > SETTINGS_AUTO_CLOSE_MS) return { timer: null, close: true };
  return { timer, close: false };
}
