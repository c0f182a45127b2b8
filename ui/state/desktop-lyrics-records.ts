/**
 * The records the main window and the two desktop lyrics windows share
 * through local storage: the player snapshot (main window writes), the
 * command (lyrics window writes), the display preferences, the lock flag,
 * the per-song offsets and the two settings of the settings page.
 */
import type { PlayerSong } from "./player-song";

export const SNAPSHOT_RECORD_KEY = "music.desktopLyrics.snapshot";
export const COMMAND_RECORD_KEY = "music.desktopLyrics.command";
export const DISPLAY_PREFS_KEY = "music.desktopLyrics.prefs";
export const LOCKED_KEY = "music.desktopLyrics.locked";
export const OFFSET_KEY_PREFIX = "music.desktopLyrics.offset.";
export const LYRIC_FONT_SIZE_KEY = "music.settings.lyricFontSize";
export const LYRIC_POSITION_KEY = "music.settings.lyricPosition";

export const LYRICS_WINDOW_LABEL = "desktop-lyrics";
export const SETTINGS_WINDOW_LABEL = "desktop-lyrics-settings";
export const CLOSE_EVENT = "desktop-lyrics-close";
/** Both sides poll the shared records this often. */
export const RECORD_POLL_MS = 120;

export interface DesktopLyricsSnapshot {
  open: boolean;
  playing: boolean;
  currentTime: number;
  songKey: string;
  title: string;
  artist: string;
  lyricText: string;
  updatedAt: number;
}

export const DEFAULT_SNAPSHOT: DesktopLyricsSnapshot = {
  open: false,
  playing: false,
  currentTime: 0,
  songKey: "",
  title: "",
  artist: "",
  lyricText: "",
  updatedAt: 0,
};

export const DESKTOP_LYRICS_COMMANDS = ["main", "prev", "toggle-play", "next", "close"] as const;
export type DesktopLyricsCommandName = (typeof DESKTOP_LYRICS_COMMANDS)[number];

export interface DesktopLyricsCommand {
  id: number;
  /** null for a command this version does not know: its id still counts as seen. */
  command: DesktopLyricsCommandName | null;
}

export type LyricsAlign = "left" | "center" | "right";
export type LyricsPosition = "top" | "center" | "bottom";

export interface DesktopLyricsPrefs {
  align: LyricsAlign;
  doneColor: string;
  pendingColor: string;
  panelColor: string;
}

export const DEFAULT_PREFS: DesktopLyricsPrefs = {
  align: "center",
  doneColor: "#00BFFF",
  pendingColor: "rgba(255,255,255,0.7)",
  panelColor: "#abaeb5",
};

export const DEFAULT_FONT_SIZE = 28;
export const MIN_FONT_SIZE = 16;
export const MAX_FONT_SIZE = 48;

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function parseObject(raw: string | null): Record<string, unknown> | null {
  if (!raw) return null;
  try {
    const value: unknown = JSON.parse(raw);
    return isObject(value) ? value : null;
  } catch {
    return null;
  }
}

/** Fields of the stored object that have the default's type replace the default's. */
function mergeTyped<T extends object>(defaults: T, stored: Record<string, unknown> | null): T {
  const merged: Record<string, unknown> = { ...(defaults as Record<string, unknown>) };
  if (!stored) return merged as T;
  for (const [key, fallback] of Object.entries(defaults)) {
    const value = stored[key];
    if (typeof value === typeof fallback && (typeof value !== "number" || Number.isFinite(value))) merged[key] = value;
  }
  return merged as T;
}

/** "{sourceType}:{id}", the id falling back to the local path, then the title; "" without a song. */
export function songKeyOf(song: PlayerSong | null): string {
  if (!song) return "";
  const id = song.id === undefined || song.id === null || song.id === "" ? (song.localPath ?? song.title) : song.id;
  return `${song.sourceType || "song"}:${String(id ?? "")}`;
}

export function snapshotOf(
  state: { currentSong: PlayerSong | null; playing: boolean; currentTime: number; desktopLyricsOpen: boolean },
  now: number,
): DesktopLyricsSnapshot {
  const song = state.currentSong;
  return {
    open: state.desktopLyricsOpen,
    playing: state.playing,
    currentTime: state.currentTime,
    songKey: songKeyOf(song),
    title: song?.title ?? "",
    artist: song ? song.singerName || "未知歌手" : "",
    lyricText: song?.lyricText ?? "",
    updatedAt: now,
  };
}

export function readSnapshot(raw: string | null): DesktopLyricsSnapshot {
  return mergeTyped(DEFAULT_SNAPSHOT, parseObject(raw));
}

/** The stored command, or null when there is none or it is unreadable. */
export function readCommand(raw: string | null): DesktopLyricsCommand | null {
  const stored = parseObject(raw);
  if (!stored || typeof stored.id !== "number") return null;
  const command = stored.command;
  const known = DESKTOP_LYRICS_COMMANDS.find((name) => name === command) ?? null;
  return { id: stored.id, command: known };
}

// Colours earlier versions wrote as their defaults; hex compared without case.
const STALE_DONE = ["#ffff00", "#ffffff"];
const STALE_PENDING_HEX = ["#00f0ff"];
const STALE_PENDING_EXACT = ["rgba(255,255,255,0.45)"];
const STALE_PANEL = ["#0f1218cc"];

function isAlign(value: unknown): value is LyricsAlign {
  return value === "left" || value === "center" || value === "right";
}

/** The display preferences, with colours left from earlier defaults replaced; `migrated` says whether any was. */
export function readDisplayPrefs(raw: string | null): { prefs: DesktopLyricsPrefs; migrated: boolean } {
  const prefs = mergeTyped(DEFAULT_PREFS, parseObject(raw));
  if (!isAlign(prefs.align)) prefs.align = DEFAULT_PREFS.align;
  let migrated = false;
  const replace = (key: "doneColor" | "pendingColor" | "panelColor", stale: boolean) => {
    if (!stale) return;
    prefs[key] = DEFAULT_PREFS[key];
    migrated = true;
  };
  replace("doneColor", STALE_DONE.includes(prefs.doneColor.toLowerCase()));
  replace(
    "pendingColor",
    STALE_PENDING_HEX.includes(prefs.pendingColor.toLowerCase()) || STALE_PENDING_EXACT.includes(prefs.pendingColor),
  );
  replace("panelColor", STALE_PANEL.includes(prefs.panelColor.toLowerCase()));
  return { prefs, migrated };
}

/** Reads the preferences and writes them back at once when an old default was replaced. */
export function loadDisplayPrefs(storage: Storage = localStorage): DesktopLyricsPrefs {
  const { prefs, migrated } = readDisplayPrefs(storage.getItem(DISPLAY_PREFS_KEY));
  if (migrated) storage.setItem(DISPLAY_PREFS_KEY, JSON.stringify(prefs));
  return prefs;
}

/** A whole number clamped to 16..48; empty or non-numeric reads as 28. */
export function readFontSize(raw: string | null): number {
  if (raw === null || raw.trim() === "") return DEFAULT_FONT_SIZE;
  const value = Number(raw);
  if (!Number.isFinite(value)) return DEFAULT_FONT_SIZE;
  return Math.min(MAX_FONT_SIZE, Math.max(MIN_FONT_SIZE, Math.round(value)));
}

export function readLyricPosition(raw: string | null): LyricsPosition {
  return raw === "top" || raw === "center" ? raw : "bottom";
}

export function readLocked(raw: string | null): boolean {
  return raw === "true";
}

export function readOffset(raw: string | null): number {
  if (raw === null || raw.trim() === "") return 0;
  const value = Number(raw);
  return Number.isFinite(value) ? value : 0;
}

/** (old + step) rounded to one decimal. */
export function steppedOffset(offset: number, step: number): number {
  return Math.round((offset + step) * 10) / 10;
}

/** "+0.5s", "-1.0s": a plus sign for zero and above. */
export function offsetText(offset: number): string {
  const rounded = Math.round(offset * 10) / 10;
  return rounded >= 0 ? `+${Math.abs(rounded).toFixed(1)}s` : `${rounded.toFixed(1)}s`;
}

/**
 * A colour as the six-digit value a colour picker shows: "#" values cut to
 * seven characters, rgb()/rgba() converted to hex (alpha dropped), anything
 * else the panel default.
 */
export function pickerColor(value: string): string {
  if (value.startsWith("#")) return value.slice(0, 7);
  const match = /^rgba?\(\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)\s*(?:,\s*[\d.]+%?\s*)?\)$/i.exec(value.trim());
  if (!match) return DEFAULT_PREFS.panelColor;
  const hex = match
    .slice(1, 4)
    .map((part) => Math.min(255, Math.max(0, Math.round(Number(part)))).toString(16).padStart(2, "0"))
    .join("");
  return `#${hex}`;
}

/** The reason text of a failure: a text as it is, an error's message, else JSON, else plain text. */
export function errorReasonText(error: unknown): string {
  if (error === null || error === undefined) return "未知错误";
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  try {
    const json = JSON.stringify(error);
    if (json !== undefined) return json;
  } catch {
    // fall through to the plain text form
  }
  return String(error);
}
