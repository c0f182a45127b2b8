import { isPlayMode, type PlayMode } from "./play-mode";
import { persistableSong, isCloudSong, type PlayerSong } from "./player-song";

export const PREFERENCES_KEY = "music.player.preferences";
export const SNAPSHOT_KEY = "music.player.snapshot";
export const RECENT_KEY = "music.player.recent";
const SPACE_ID_KEY = "music.spaceId";

export const DEFAULT_VOLUME = 0.75;
export const RECENT_LIMIT = 30;

export interface PlayerPreferences {
  volume: number;
  playMode: PlayMode;
  desktopLyricsOpen: boolean;
}

export interface PlayerSnapshot {
  currentSong: PlayerSong;
  /** The queue; only the current song when the queue itself is in `storedQueue`. */
  queue: PlayerSong[];
  currentIndex: number;
  currentTime: number;
  duration: number;
  spaceId: number;
  savedAt: number;
  /** Where a queue too large for local storage is kept (see player-queue-db.ts). */
  storedQueue?: StoredQueueRef;
}

/** A queue kept in IndexedDB: its key, its length and whether any entry is a cloud song. */
export interface StoredQueueRef {
  key: string;
  count: number;
  cloud: boolean;
}

export interface RecentPlay {
  song: PlayerSong;
  playedAt: number;
  spaceId: number;
}

export interface RestoredQueue {
  queue: PlayerSong[];
  currentIndex: number;
  currentSong: PlayerSong;
  currentTime: number;
  duration: number;
  /**
   * The whole queue when it is kept in IndexedDB, with the current song's
   * index in it; `queue` then holds only the current song until it is read.
   */
  stored?: StoredQueueRef & { index: number };
}

function readJson(key: string): unknown {
  const raw = localStorage.getItem(key);
  if (raw === null) return undefined;
  try {
    return JSON.parse(raw) as unknown;
  } catch {
    return undefined;
  }
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isSong(value: unknown): value is PlayerSong {
  return isRecord(value);
}

function numberOr(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}

/** The space the session works in now; 0 when none is stored. */
export function currentSpaceId(): number {
  const value = Number(localStorage.getItem(SPACE_ID_KEY) || 0);
  return Number.isFinite(value) ? value : 0;
}

export function readSetting(key: string, fallback: string): string {
  return localStorage.getItem(key) ?? fallback;
}

export function autoOpenQueue(): boolean {
  return readSetting("music.settings.autoOpenQueue", "false") === "true";
}

export function clampVolume(value: unknown): number {
  if (typeof value !== "number" || !Number.isFinite(value)) return DEFAULT_VOLUME;
  return Math.min(1, Math.max(0, value));
}

/** Less than ten seconds left of a song longer than ten seconds. */
export function isNearEnd(position: number, duration: number): boolean {
  return duration > 10 && duration - position <= 10;
}

export function readPreferences(): PlayerPreferences {
  const stored = readJson(PREFERENCES_KEY);
  const record = isRecord(stored) ? stored : {};
  return {
    volume: "volume" in record ? clampVolume(record.volume) : DEFAULT_VOLUME,
    playMode: isPlayMode(record.playMode) ? record.playMode : "list_loop",
    desktopLyricsOpen: !!record.desktopLyricsOpen,
  };
}

export function writePreferences(preferences: PlayerPreferences): void {
  const { volume, playMode, desktopLyricsOpen } = preferences;
  localStorage.setItem(PREFERENCES_KEY, JSON.stringify({ volume, playMode, desktopLyricsOpen }));
}

export interface SnapshotSource {
  currentSong: PlayerSong | null;
  queue: PlayerSong[];
  currentIndex: number;
  currentTime: number;
  duration: number;
}

/**
 * The queue's persisted text, kept with the queue it was made from. While a
 * song plays only the position changes, so a queue of thousands of songs is
 * not encoded again for every snapshot.
 */
let encodedQueue: { queue: readonly PlayerSong[]; text: string } | null = null;

function queueText(queue: readonly PlayerSong[]): string {
  if (encodedQueue?.queue !== queue) encodedQueue = { queue, text: JSON.stringify(queue.map(persistableSong)) };
  return encodedQueue.text;
}

function snapshotFields(state: SnapshotSource, currentIndex: number): Omit<PlayerSnapshot, "currentSong" | "queue"> {
  return {
    currentIndex,
    currentTime: isNearEnd(state.currentTime, state.duration) ? 0 : Math.max(0, state.currentTime),
    duration: state.duration,
    spaceId: currentSpaceId(),
    savedAt: Date.now(),
  };
}

/** The snapshot record as JSON, fields in their order, the queue's text reused while the queue stays the same. */
export function snapshotText(state: SnapshotSource, currentSong: PlayerSong): string {
  const rest = JSON.stringify(snapshotFields(state, state.currentIndex)).slice(1);
  return `{"currentSong":${JSON.stringify(persistableSong(currentSong))},"queue":${queueText(state.queue)},${rest}`;
}

/**
 * The snapshot record of a queue kept in IndexedDB: the current song alone
 * stands in for the queue, `currentIndex` is its index in the stored queue.
 */
export function storedSnapshotText(state: SnapshotSource, currentSong: PlayerSong, ref: StoredQueueRef, currentIndex: number): string {
  const song = persistableSong(currentSong);
  const storedQueue: StoredQueueRef = { key: ref.key, count: ref.count, cloud: ref.cloud };
  const record: PlayerSnapshot = { currentSong: song, queue: [song], ...snapshotFields(state, currentIndex), storedQueue };
  return JSON.stringify(record);
}

function storedQueueRef(value: unknown): StoredQueueRef | null {
  if (!isRecord(value)) return null;
  const { key, count, cloud } = value;
  if (typeof key !== "string" || key === "" || typeof count !== "number" || !Number.isInteger(count) || count < 1) return null;
  return { key, count, cloud: cloud !== false };
}

/** The key of the stored queue the snapshot in local storage names, whether it may be restored or not. */
export function snapshotQueueKey(): string | null {
  const stored = readJson(SNAPSHOT_KEY);
  return isRecord(stored) ? (storedQueueRef(stored.storedQueue)?.key ?? null) : null;
}

/** The queue to start with, or null when nothing may be restored. */
export function readRestoredQueue(): RestoredQueue | null {
  if (readSetting("music.settings.resumePlayback", "true") === "false") return null;
  const stored = readJson(SNAPSHOT_KEY);
  if (!isRecord(stored) || !Array.isArray(stored.queue)) return null;
  const queue = stored.queue.filter(isSong).map(persistableSong);
  if (queue.length === 0 || !isSong(stored.currentSong)) return null;
  // A stored queue's entries are not read yet: its record says whether one is a cloud song.
  const ref = storedQueueRef(stored.storedQueue);
  const spaceId = stored.spaceId;
  const spaceAccepted =
    !(queue.some(isCloudSong) || !!ref?.cloud) || !spaceId || spaceId === currentSpaceId();
  if (!spaceAccepted) return null;
  const wanted = Math.max(0, Math.trunc(numberOr(stored.currentIndex, 0)));
  const index = ref ? 0 : Math.min(queue.length - 1, wanted);
  const currentSong = ref ? persistableSong(stored.currentSong) : (queue[index] ?? persistableSong(stored.currentSong));
  const duration = numberOr(stored.duration, 0) || numberOr(currentSong.duration, 0);
  const position = Math.max(0, numberOr(stored.currentTime, 0));
  const resumeProgress = readSetting("music.settings.resumeProgress", "true") !== "false";
  return {
    queue: ref ? [currentSong] : queue,
    currentIndex: index,
    currentSong,
    currentTime: !resumeProgress || isNearEnd(position, duration) ? 0 : position,
    duration,
    ...(ref && { stored: { ...ref, index: Math.min(ref.count - 1, wanted) } }),
  };
}

export function readRecentPlays(): RecentPlay[] {
  const stored = readJson(RECENT_KEY);
  if (!Array.isArray(stored)) return [];
  return stored
    .filter((entry): entry is Record<string, unknown> => isRecord(entry) && isSong(entry.song))
    .map((entry) => ({
      song: persistableSong(entry.song as PlayerSong),
      playedAt: numberOr(entry.playedAt, 0),
      spaceId: numberOr(entry.spaceId, 0),
    }))
    .slice(0, RECENT_LIMIT);
}

/** Puts a play of the song first, replacing its earlier entry of the same space. */
export function addRecentPlay(recent: readonly RecentPlay[], song: PlayerSong): RecentPlay[] {
  const entry: RecentPlay = { song: persistableSong(song), playedAt: Date.now(), spaceId: currentSpaceId() };
  const rest = recent.filter(
    (item) =>
      !(
        item.song.id === entry.song.id &&
        item.song.sourceType === entry.song.sourceType &&
        item.spaceId === entry.spaceId
      ),
  );
  const next = [entry, ...rest].slice(0, RECENT_LIMIT);
  localStorage.setItem(RECENT_KEY, JSON.stringify(next));
  return next;
}
