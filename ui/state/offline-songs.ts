/**
 * Songs saved for offline (desktop host only). The host keeps them pinned in
 * its audio cache and holds the list; this store mirrors it for the song
 * tables' marks, saves songs one after the other with progress, and keeps
 * the set in step with the service: a song deleted there goes, a replaced
 * one is saved again.
 */
import { create } from "zustand";
import {
  binaryFailure,
  describeError,
  getBaseUrl,
  isOutage,
  runPool,
  sentNow,
  SongApi,
  useServiceReachability,
  useSessionStore,
  type Song,
} from "../client";
import {
  isDesktop,
  offlineSongs,
  removeOfflineSongs,
  saveOfflineSong,
  type OfflineSongEntry,
  type OfflineSongList,
} from "../host";
import { setStoredImages } from "./image-cache";
import { clearOfflineMedia, offlineCover, offlineKey, preferOfflineMedia, pruneOfflineMedia, saveOfflineMedia } from "./offline-media";
import { SpaceStore } from "./space-store";

export const NOT_SAVED_OFFLINE_TEXT = "该歌曲未离线保存，联网后可播放。";
export const NONE_SAVED_OFFLINE_TEXT = "这些歌曲都未离线保存，联网后可播放。";
export const DISK_FULL_TEXT = "磁盘空间不足，已停止离线保存；已保存的歌曲仍可离线播放。";
export const SONG_DELETED_TEXT = "歌曲已从服务器删除";

/** What identifies a song's file: a replaced or edited file gets another version. */
export function songVersion(song: object): string {
  const fields = song as Record<string, unknown>;
  return ["fileSize", "fileFormat", "createTime", "updateTime"]
    .map((name) => (fields[name] === undefined || fields[name] === null ? "" : String(fields[name])))
    .join(":");
}

export { offlineKey };

function currentScope(): { service: string; space: string } {
  return { service: getBaseUrl(), space: String(SpaceStore.getState().currentSpaceId || "") };
}

export interface OfflineFailure {
  title: string;
  reason: string;
}

export interface OfflineSaving {
  done: number;
  total: number;
  failures: OfflineFailure[];
  /** Set when saving ended; the summary line. */
  summary: string;
  running: boolean;
}

export interface OfflineSongsState {
  /** The saved songs by `offlineKey`. */
  saved: ReadonlyMap<string, OfflineSongEntry>;
  /** Bytes of all saved songs. */
  size: number;
  saving: OfflineSaving | null;
  /** A one-line message for the user (a song that cannot play offline). */
  message: string;
  say(text: string): void;
  dismiss(): void;
}

export const useOfflineSongsStore = create<OfflineSongsState>((set) => ({
  saved: new Map(),
  size: 0,
  saving: null,
  message: "",
  // A finished save's outcome gives way to the new message.
  say: (message) => set((state) => ({ message, saving: state.saving?.running ? state.saving : null })),
  dismiss: () => set({ message: "", saving: null }),
}));

function apply(list: OfflineSongList): void {
  const saved = new Map<string, OfflineSongEntry>();
  for (const entry of list.songs) saved.set(offlineKey(entry.service, entry.space, entry.songId), entry);
  useOfflineSongsStore.setState({ saved, size: list.size });
}

/** Covers and lyrics of songs no longer saved go with them. */
function pruneMedia(): Promise<void> {
  const { saved } = useOfflineSongsStore.getState();
  return pruneOfflineMedia((key) => saved.has(key)).catch(() => undefined);
}

/** Whether the song's current file is saved for offline in the current service and space. */
export function isSavedOffline(state: Pick<OfflineSongsState, "saved">, song: { id: number | string }): boolean {
  if (typeof song.id !== "number") return false;
  const { service, space } = currentScope();
  const entry = state.saved.get(offlineKey(service, space, song.id));
  return entry !== undefined && entry.size > 0 && entry.version === songVersion(song);
}

/** Reads the host's list of saved songs. */
export async function loadOfflineSongs(): Promise<void> {
  if (!isDesktop()) return;
  apply(await offlineSongs());
}

/** Why one song could not be saved, for people. */
function failureText(songId: number, status: number, statusText: string, error: string, token: string): string {
  if (status === 404) return SONG_DELETED_TEXT;
  if (status !== 0 && status !== 200) {
    const sent = { token, spaceId: SpaceStore.getState().currentSpaceId };
    return describeError(binaryFailure(SongApi.streamPath(songId), sent, status, statusText));
  }
  return describeError(new Error(error || "Load failed"));
}

let savingRun = 0;

/**
 * Saves the songs for offline one after the other, with progress in the
 * store; a full disk stops it (what is saved stays). Songs saved already
 * are passed quickly by the host.
 */
export async function saveSongsOffline(songs: readonly Song[]): Promise<void> {
  if (!isDesktop() || songs.length === 0) return;
  const run = ++savingRun;
  const { service, space } = currentScope();
  const { token } = sentNow();
  const failures: OfflineFailure[] = [];
  let done = 0;
  let saved = 0;
  let diskFull = false;
  const progress = (running: boolean, summary = "") =>
    useOfflineSongsStore.setState({
      saving: { done, total: songs.length, failures: [...failures], summary, running },
    });
  progress(true);
  for (const song of songs) {
    if (run !== savingRun) return;
    try {
      const answer = await saveOfflineSong({ service, token, space, songId: song.id, version: songVersion(song) });
      if (answer.saved) {
        saved += 1;
        // Its cover and lyric as well; without them the song still plays.
        await saveOfflineMedia(service, space, song.id, songVersion(song)).catch(() => undefined);
      }
      else if (answer.noSpace) diskFull = true;
      else failures.push({ title: song.title, reason: failureText(song.id, answer.status, answer.statusText, answer.error, token) });
    } catch (failure) {
      failures.push({ title: song.title, reason: describeError(failure) });
    }
    done += 1;
    // Stopped: the song on its way was saved all the same.
    if (run !== savingRun) return void loadOfflineSongs().catch(() => undefined);
    if (diskFull) break;
    progress(true);
  }
  await loadOfflineSongs().catch(() => undefined);
  if (run !== savingRun) return;
  let summary = `已离线保存 ${saved} 首歌曲`;
  if (failures.length > 0) summary += `，${failures.length} 首失败`;
  summary += "。";
  progress(false, diskFull ? DISK_FULL_TEXT : summary);
}

/** Stops saving after the song on its way. */
export function stopSavingOffline(): void {
  savingRun += 1;
  const saving = useOfflineSongsStore.getState().saving;
  if (saving) useOfflineSongsStore.setState({ saving: { ...saving, running: false, summary: `已停止离线保存（${saving.done}/${saving.total}）。` } });
}

function stopSavingIfRunning(): void {
  if (useOfflineSongsStore.getState().saving?.running) stopSavingOffline();
}

function entriesOf(songs: readonly { id: number }[]): string[] {
  const { service, space } = currentScope();
  const { saved } = useOfflineSongsStore.getState();
  return songs.flatMap((song) => {
    const entry = saved.get(offlineKey(service, space, song.id));
    return entry ? [entry.name] : [];
  });
}

/** "取消离线保存": the songs' files become ordinary cached songs again. */
export async function unsaveSongsOffline(songs: readonly { id: number }[]): Promise<void> {
  if (!isDesktop()) return;
  const names = entriesOf(songs);
  if (names.length === 0) return;
  apply(await removeOfflineSongs({ names }, true));
  await pruneMedia();
}

/** Removes every saved song and its file. */
export async function removeAllOfflineSongs(): Promise<void> {
  if (!isDesktop()) return;
  apply(await removeOfflineSongs({ all: true }));
  await clearOfflineMedia().catch(() => undefined);
}

/** What a check of one saved song against the service found. */
export type OfflineCheck = "same" | "deleted" | "replaced" | "unknown";

/** Compares a saved song with the service's record of it (or its failure to read one). */
export function checkSavedSong(entry: OfflineSongEntry, record: Song | null, failure?: unknown): OfflineCheck {
  if (failure !== undefined) return /^HTTP 404\b/.test(failure instanceof Error ? failure.message : "") ? "deleted" : "unknown";
  if (!record) return "unknown";
  return songVersion(record) === entry.version ? "same" : "replaced";
}

let syncing = false;

/**
 * Brings the saved songs of the current service and space in step with the
 * service: a song it no longer has is removed with its file, a replaced one
 * is saved again (the old file goes when the new one is saved). Songs the
 * service could not be asked about stay as they are.
 */
export async function syncOfflineSongs(): Promise<void> {
  if (!isDesktop() || syncing) return;
  syncing = true;
  try {
    await loadOfflineSongs();
    const { service, space } = currentScope();
    const mine = [...useOfflineSongsStore.getState().saved.values()].filter(
      (entry) => entry.service === service && entry.space === space,
    );
    const deleted: string[] = [];
    const replaced: Song[] = [];
    await runPool(mine, 4, async (entry) => {
      let check: OfflineCheck;
      let record: Song | null = null;
      try {
        record = await SongApi.detail(entry.songId);
        check = checkSavedSong(entry, record);
      } catch (failure) {
        check = checkSavedSong(entry, null, failure);
      }
      if (check === "same") await saveOfflineMedia(entry.service, entry.space, entry.songId, entry.version).catch(() => undefined);
      if (check === "deleted") deleted.push(entry.name);
      else if (check === "replaced" && record) replaced.push(record);
    });
    if (deleted.length > 0) {
      apply(await removeOfflineSongs({ names: deleted }));
      await pruneMedia();
    }
    if (replaced.length > 0 && !useOfflineSongsStore.getState().saving?.running) await saveSongsOffline(replaced);
  } finally {
    syncing = false;
  }
}

/**
 * Reads the saved songs at start and keeps them in step with the service:
 * after signing in, on a space change and whenever an outage ends.
 */
export function installOfflineSync(): () => void {
  if (!isDesktop()) return () => {};
  // Covers of saved songs show without the service.
  setStoredImages({ preferred: preferOfflineMedia, read: offlineCover });
  const sync = () => {
    if (!useSessionStore.getState().isLoggedIn || isOutage(useServiceReachability.getState())) return;
    void syncOfflineSongs().catch(() => undefined);
  };
  void loadOfflineSongs()
    .then(pruneMedia)
    .catch(() => undefined);
  sync();
  const stops = [
    useSessionStore.subscribe((now, before) => {
      if (now.isLoggedIn && !before.isLoggedIn) sync();
      if (!now.isLoggedIn && before.isLoggedIn) stopSavingIfRunning();
    }),
    SpaceStore.subscribe((now, before) => {
      if (now.currentSpaceId === before.currentSpaceId) return;
      // The songs on their way belong to the space left.
      stopSavingIfRunning();
      sync();
    }),
    useServiceReachability.subscribe((now, before) => {
      if (isOutage(before) && !isOutage(now)) sync();
    }),
  ];
  return () => {
    for (const stop of stops) stop();
    setStoredImages(null);
  };
}
