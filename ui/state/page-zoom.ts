/**
 * The main window's page zoom: Ctrl and + / - step through the levels between
 * 80 % and 200 %, Ctrl and 0 goes back to 100 %. The level is stored under
 * `music.zoom` and applied again at start-up.
 */

export const ZOOM_KEY = "music.zoom";
export const ZOOM_LEVELS: readonly number[] = [0.8, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2];

/** The stored level, or 1 when it is missing or not one of the levels. */
export function readZoom(): number {
  let stored: string | null = null;
  try {
    stored = localStorage.getItem(ZOOM_KEY);
  } catch {
    stored = null;
  }
  const value = Number(stored);
  return ZOOM_LEVELS.includes(value) ? value : 1;
}

export function applyZoom(level: number): void {
  document.documentElement.style.zoom = level === 1 ? "" : String(level);
}

function storeZoom(level: number): void {
  try {
    if (level === 1) localStorage.removeItem(ZOOM_KEY);
    else localStorage.setItem(ZOOM_KEY, String(level));
  } catch {
    // the level still holds until the window closes
  }
}

/** The level a zoom key leads to from `current`, or null when the key is not a zoom key. */
export function zoomAfterKey(current: number, event: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey">): number | null {
  if (!(event.ctrlKey || event.metaKey) || event.altKey) return null;
  const index = Math.max(0, ZOOM_LEVELS.indexOf(current));
  if (event.key === "+" || event.key === "=") return ZOOM_LEVELS[Math.min(ZOOM_LEVELS.length - 1, index + 1)];
  if (event.key === "-" || event.key === "_") return ZOOM_LEVELS[Math.max(0, index - 1)];
  if (event.key === "0") return 1;
  return null;
}

/** Applies the stored zoom and follows the zoom keys for the life of the window. */
export function installPageZoom(): void {
  let level = readZoom();
  applyZoom(level);
  window.addEventListener("keydown", (event) => {
    const next = zoomAfterKey(level, event);
    if (next === null) return;
    event.preventDefault();
    if (next === level) return;
    level = next;
    applyZoom(level);
    storeZoom(level);
  });
}
