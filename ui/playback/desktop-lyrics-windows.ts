/**
 * The two desktop lyrics windows as the host's window layer sees them. Only
 * called inside the desktop host. Failures of these operations are ignored
 * by the callers, except the opening of the lyrics window.
 */
import { createWindow, cursorPosition, getWindow, HostWindow, type WindowOptions } from "../host";
import { settingsWindowPosition } from "./desktop-lyrics-geometry";
import { LYRICS_WINDOW_LABEL, SETTINGS_WINDOW_LABEL } from "../state";

export const LYRICS_WINDOW_OPTIONS: WindowOptions = {
  url: `/?view=${LYRICS_WINDOW_LABEL}`,
  title: "桌面歌词",
  width: 760,
  height: 118,
  minWidth: 420,
  minHeight: 86,
  resizable: true,
  center: true,
  decorations: false,
  transparent: true,
  shadow: false,
  alwaysOnTop: true,
  skipTaskbar: true,
  focus: false,
};

const SETTINGS_WIDTH = 196;
const SETTINGS_HEIGHT = 214;

export function ignoreFailure(): void {
  // window operations that fail are ignored
}

export async function closeWindowIfOpen(label: string): Promise<void> {
  const window = await getWindow(label).catch(() => null);
  if (window) await window.close().catch(ignoreFailure);
}

/** Closes the settings window, then the lyrics window. */
export async function closeLyricsWindows(): Promise<void> {
  await closeWindowIfOpen(SETTINGS_WINDOW_LABEL);
  await closeWindowIfOpen(LYRICS_WINDOW_LABEL);
}

/** Shows, un-minimises and focuses the main window. */
export async function focusMainWindow(): Promise<void> {
  const main = new HostWindow("main");
  await main.show().catch(ignoreFailure);
  await main.unminimize().catch(ignoreFailure);
  await main.setFocus().catch(ignoreFailure);
}

/**
 * Shows and focuses the settings window, or creates it below the pointer
 * (centred when the pointer position is unknown).
 */
export async function openSettingsWindow(lyricsWindow: HostWindow): Promise<void> {
  const existing = await getWindow(SETTINGS_WINDOW_LABEL).catch(() => null);
  if (existing) {
    await existing.show().catch(ignoreFailure);
    await existing.setFocus().catch(ignoreFailure);
    return;
  }
  const pointer = await cursorPosition().catch(() => null);
  const scale = await lyricsWindow.scaleFactor().catch(() => 1);
  const at = settingsWindowPosition(pointer, scale);
  await createWindow(SETTINGS_WINDOW_LABEL, {
    url: `/?view=${SETTINGS_WINDOW_LABEL}`,
    title: "桌面歌词设置",
    width: SETTINGS_WIDTH,
    height: SETTINGS_HEIGHT,
    resizable: false,
    decorations: false,
    transparent: true,
    shadow: false,
    alwaysOnTop: true,
    skipTaskbar: true,
    focus: true,
    ...(at ? { x: Math.round(at.x), y: Math.round(at.y) } : { center: true }),
  }).catch(ignoreFailure);
}
