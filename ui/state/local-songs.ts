// Local songs: how files become songs (the naming rule), sidecar lyric
// decoding, and the persisted local library.
import { create } from "zustand";
import { convertFileSrc, isDesktop } from "../host";
import { persistableSong, type PlayerSong } from "./player-song";
import type { LocalMetadata } from "./metadata-cache";
import type { LocalFileEntry } from "./tag-reader";
import {
  chunkCount,
  LIBRARY_CHUNK_SONGS,
  libraryWritesSettled,
  readStoredLibrary,
  writeStoredLibrary,
  type StoredLibrary,
} from "./library-db";

export const LOCAL_MUSIC_KEY = "music.localMusic";
export const LOCAL_FALLBACK_NAME = "本地音乐";
export const LOCAL_SAVE_FAILED_TEXT = "本地音乐列表太大，无法保存到本地存储，下次启动需要重新扫描目录。";

export type LocalSong = PlayerSong & { id: string; sourceType: "local"; localPath: string };

export interface LocalFileFacts {
  fileName: string;
  path: string;
  fileSize: number;
  fileFormat: string;
  modifiedAt: number;
  objectUrl?: string;
  lyricText?: string;
  metadataKey: string;
  tags?: LocalMetadata | null;
}

/**
 * The album of a song without an album tag: the folder the file is in,
 * unless it is named like the song's title (a folder per song).
 */
export function localAlbumTitle(path: string, title: string): string {
  const pieces = path.replace(/\\/g, "/").split("/").filter(Boolean);
  const parent = pieces.length >= 2 ? pieces[pieces.length - 2] : "";
  return parent && parent !== title ? parent : LOCAL_FALLBACK_NAME;
}

/** Title, singer and album from tags, else from the file and folder names. */
export function localSongFromFile(facts: LocalFileFacts): LocalSong {
  const dot = facts.fileName.lastIndexOf(".");
  const base = dot > 0 ? facts.fileName.slice(0, dot) : facts.fileName;
  const match = /^(.+?)\s*-\s*(.+)$/.exec(base);
  const pieces = facts.path.replace(/\\/g, "/").split("/").filter(Boolean);
  const grandparent = pieces.length >= 3 ? pieces[pieces.length - 3] : "";
  const tags = facts.tags ?? {};
  const title = tags.title?.trim() || match?.[2].trim() || base;
  const singerName = tags.singer?.trim() || match?.[1].trim() || grandparent || LOCAL_FALLBACK_NAME;
  const albumTitle = tags.album?.trim() || localAlbumTitle(facts.path, title);
  const song: LocalSong = {
    id: facts.path,
    sourceType: "local",
    localPath: facts.path,
    title,
    singerName,
    albumTitle,
    fileSize: facts.fileSize,
    modifiedAt: facts.modifiedAt || 0,
    fileFormat: facts.fileFormat,
    localMetadataKey: facts.metadataKey,
  };
  const assetUrl = isDesktop() && !facts.objectUrl ? convertFileSrc(facts.path) : "";
  if (assetUrl) song.localAssetUrl = assetUrl;
  if (facts.objectUrl) song.browserObjectUrl = facts.objectUrl;
  if (tags.coverUrl) song.coverUrl = tags.coverUrl;
  if (tags.duration) song.duration = tags.duration;
  const lyricText = tags.lyrics?.trim() || facts.lyricText?.trim();
  if (lyricText) song.lyricText = lyricText;
  return song;
}

/** A lyric file's text: by its byte-order mark, else strict UTF-8, else GB18030. */
export function decodeLyricBytes(bytes: Uint8Array | null | undefined): string | undefined {
  if (!bytes || bytes.length === 0) return undefined;
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) return new TextDecoder("utf-8").decode(bytes.subarray(3));
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return new TextDecoder("utf-16le").decode(bytes.subarray(2));
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return new TextDecoder("utf-16be").decode(bytes.subarray(2));
  try {
    return new TextDecoder("utf-8", { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch {
    // not UTF-8
  }
  try {
    return new TextDecoder("gb18030", { fatal: true }).decode(bytes);
  } catch {
    return new TextDecoder("utf-8").decode(bytes);
  }
}

export interface LocalMusicState {
  songs: LocalSong[];
  currentDirectory: string;
  /** Set when the song list could not be written. */
  saveError: string;
  /** False until the stored song list has been read at start. */
  restored: boolean;
  setSongs(songs: LocalSong[]): void;
  replaceFromDirectory(songs: LocalSong[], directory: string): void;
  appendSongs(songs: LocalSong[]): void;
  clearRuntimeMetadata(): void;
  /** Empties the list; the in-memory addresses its songs own are released, but those in `inUse`. */
  clearSongs(inUse?: ReadonlySet<string>): void;
}

// The host's file address carries a token of the running host: it is not
// kept, but made again from the path when the library is read.
function storedSong(song: LocalSong): LocalSong {
  const copy = persistableSong(song);
  delete copy.localAssetUrl;
  return copy;
}

function songsOf(value: unknown): LocalSong[] {
  if (!Array.isArray(value)) return [];
  const desktop = isDesktop();
  return (value as LocalSong[])
    .filter((song) => song && typeof song === "object" && song.id !== undefined)
    .map((song) => {
      const fresh = desktop && song.localPath ? convertFileSrc(song.localPath) : "";
      return fresh ? { ...song, localAssetUrl: fresh } : song;
    });
}

/**
 * The record in local storage: the folder, which must never be lost, and,
 * in a record written by an earlier version, the songs themselves. The song
 * list now lives in IndexedDB (see library-db.ts); an old record's songs are
 * moved there once.
 */
export function readLocalMusic(): { songs: LocalSong[]; currentDirectory: string; holdsSongs: boolean } {
  try {
    const stored = JSON.parse(localStorage.getItem(LOCAL_MUSIC_KEY) ?? "") as { songs?: unknown; currentDirectory?: unknown };
    return {
      songs: songsOf(stored?.songs),
      currentDirectory: typeof stored?.currentDirectory === "string" ? stored.currentDirectory : "",
      holdsSongs: Array.isArray(stored?.songs),
    };
  } catch {
    return { songs: [], currentDirectory: "", holdsSongs: false };
  }
}

function writeRecord(currentDirectory: string): void {
  try {
    localStorage.setItem(LOCAL_MUSIC_KEY, JSON.stringify({ currentDirectory }));
  } catch {
    // a full storage: the folder is still in the song list's own record
  }
}

const encodedSong = (song: LocalSong) => JSON.stringify(storedSong(song));
const nextTask = () => new Promise<void>((resume) => setTimeout(resume, 0));

/**
 * Tag completion changes the list every second; those changes are written
 * shortly after they happen (the rows are painted first) and at most once
 * per `SAVE_INTERVAL_MS`. Everything else a user does to the list (a scan, a
 * pick, clearing, the end of tag completion) is written at once, and
 * quitting writes what is still due.
 */
export const SAVE_DELAY_MS = 300;
export const SAVE_INTERVAL_MS = 5000;
/**
 * A write encodes this many songs per task, so that the window's thread is
 * never held for the whole list; only the chunks whose songs changed since
 * the last write are encoded and written.
 */
export const SAVE_SLICE_SONGS = LIBRARY_CHUNK_SONGS;

/** The list and folder the database holds, as far as this page knows; null: unknown, write everything. */
let written: { songs: readonly LocalSong[]; currentDirectory: string } | null = null;
/** The record in local storage still holds songs of an earlier version: rewritten once they are in the database. */
let recordHoldsSongs = false;
let saveTimer: ReturnType<typeof setTimeout> | null = null;
let saveDue = false;
let saving: Promise<void> | null = null;
let lastSaveAt = Number.NEGATIVE_INFINITY;
/** Rises with every change of the list: a restore that finds it risen keeps the newer list. */
let changes = 0;

function reportSave(error: string): void {
  if (error !== useLocalMusicStore.getState().saveError) useLocalMusicStore.setState({ saveError: error });
}

function unchangedChunk(before: readonly LocalSong[], after: readonly LocalSong[], start: number, end: number): boolean {
  if (Math.min(before.length, start + LIBRARY_CHUNK_SONGS) !== end) return false;
  for (let at = start; at < end; at += 1) if (before[at] !== after[at]) return false;
  return true;
}

/** Writes the list as it is now: the changed chunks, one encoded per task, then one transaction. */
async function writeOnce(): Promise<void> {
  const { songs, currentDirectory } = useLocalMusicStore.getState();
  const before = written;
  const chunks = new Map<number, string>();
  for (let index = 0; index < chunkCount(songs.length); index += 1) {
    const start = index * LIBRARY_CHUNK_SONGS;
    const end = Math.min(songs.length, start + LIBRARY_CHUNK_SONGS);
    if (before && unchangedChunk(before.songs, songs, start, end)) continue;
    if (chunks.size > 0) await nextTask();
    chunks.set(index, `[${songs.slice(start, end).map(encodedSong).join(",")}]`);
  }
  try {
    await writeStoredLibrary({ currentDirectory, count: songs.length, chunks });
    written = { songs, currentDirectory };
    if (recordHoldsSongs) {
      writeRecord(currentDirectory);
      recordHoldsSongs = false;
    }
    reportSave("");
  } catch {
    written = null;
    reportSave(LOCAL_SAVE_FAILED_TEXT);
  }
}

function saveNow(): Promise<void> {
  if (saveTimer !== null) clearTimeout(saveTimer);
  saveTimer = null;
  saveDue = true;
  if (!saving) {
    saving = (async () => {
      try {
        while (saveDue) {
          saveDue = false;
          lastSaveAt = Date.now();
          await writeOnce();
        }
      } finally {
        saving = null;
      }
    })();
  }
  return saving;
}

function saveSoon(): void {
  if (saveTimer !== null) return;
  const wait = Math.max(SAVE_DELAY_MS, lastSaveAt + SAVE_INTERVAL_MS - Date.now());
  saveTimer = setTimeout(() => void saveNow(), wait);
}

/** Writes what is still due now; resolves once the list is on disk (or its write failed). */
export async function flushLocalMusicSave(): Promise<void> {
  if (saveTimer !== null || saveDue) await saveNow();
  while (saving) await saving;
  try {
    await libraryWritesSettled();
  } catch {
    // no database: nothing was written there
  }
}

if (typeof window !== "undefined") window.addEventListener("pagehide", () => void flushLocalMusicSave());

/**
 * Reads the stored list at start, a chunk parsed per task. An old record's
 * songs are taken when the database holds no list yet, and written there.
 * A change made meanwhile (a scan, clearing) wins over what was read.
 */
export async function restoreLocalMusic(): Promise<void> {
  const seen = changes;
  const record = readLocalMusic();
  recordHoldsSongs = record.holdsSongs;
  let stored: StoredLibrary | null = null;
  try {
    stored = await readStoredLibrary();
  } catch {
    // no database: the old record is all there is
    if (changes === seen && record.songs.length > 0) useLocalMusicStore.setState({ songs: record.songs });
    useLocalMusicStore.setState({ restored: true });
    return;
  }
  if (!stored) {
    if (changes === seen && record.holdsSongs) {
      useLocalMusicStore.setState({ songs: record.songs, restored: true });
      void saveNow();
    } else useLocalMusicStore.setState({ restored: true });
    return;
  }
  const songs: LocalSong[] = [];
  for (let index = 0; index < stored.chunks.length; index += 1) {
    if (index > 0) await nextTask();
    if (changes !== seen) break;
    try {
      songs.push(...songsOf(JSON.parse(stored.chunks[index])));
    } catch {
      // an unreadable chunk: its songs come back with the next scan
    }
  }
  if (changes !== seen) {
    useLocalMusicStore.setState({ restored: true });
    return;
  }
  const currentDirectory = stored.currentDirectory || record.currentDirectory;
  if (songs.length === stored.count) written = { songs, currentDirectory: stored.currentDirectory };
  useLocalMusicStore.setState({ songs, currentDirectory, restored: true });
  if (recordHoldsSongs || currentDirectory !== record.currentDirectory) {
    writeRecord(currentDirectory);
    recordHoldsSongs = false;
  }
}

/**
 * The in-memory addresses a song picked in browser preview owns: its file's
 * and its picture's (made for it alone). Songs of folders on disk own none;
 * their pictures belong to the metadata cache.
 */
export function ownedAddresses(song: LocalSong): string[] {
  if (!song.browserObjectUrl) return [];
  const owned = [song.browserObjectUrl];
  for (const cover of [song.coverUrl, song.fullCoverUrl]) if (cover?.startsWith("blob:") && !owned.includes(cover)) owned.push(cover);
  return owned;
}

function release(songs: readonly LocalSong[], inUse: ReadonlySet<string> = new Set()): void {
  for (const song of songs) for (const address of ownedAddresses(song)) if (!inUse.has(address)) URL.revokeObjectURL(address);
}

function stripRuntime(song: LocalSong): LocalSong {
  const copy = { ...song };
  delete copy.lyricText;
  delete copy.localMetadataKey;
  if (copy.coverUrl?.startsWith("blob:")) delete copy.coverUrl;
  if (copy.fullCoverUrl?.startsWith("blob:")) delete copy.fullCoverUrl;
  return copy;
}

export const useLocalMusicStore = create<LocalMusicState>((set, get) => ({
  songs: [],
  currentDirectory: readLocalMusic().currentDirectory,
  saveError: "",
  restored: false,

  setSongs(songs) {
    changes += 1;
    set({ songs });
    saveSoon();
  },
  replaceFromDirectory(songs, directory) {
    changes += 1;
    set({ songs, currentDirectory: directory });
    writeRecord(directory);
    void saveNow();
  },
  appendSongs(added) {
    changes += 1;
    const seen = new Set(get().songs.map((song) => song.localPath || song.id));
    const fresh: LocalSong[] = [];
    const repeated: LocalSong[] = [];
    for (const song of added) {
      const id = song.localPath || song.id;
      if (seen.has(id)) {
        repeated.push(song);
        continue;
      }
      seen.add(id);
      fresh.push(song);
    }
    // A file picked again keeps its first entry: the addresses made for the repeat go.
    release(repeated);
    set({ songs: [...get().songs, ...fresh] });
    void saveNow();
  },
  clearRuntimeMetadata() {
    changes += 1;
    set({ songs: get().songs.map(stripRuntime) });
    void saveNow();
  },
  clearSongs(inUse) {
    changes += 1;
    release(get().songs, inUse);
    set({ songs: [], currentDirectory: "" });
    writeRecord("");
    void saveNow();
  },
}));

if (typeof indexedDB !== "undefined") void restoreLocalMusic();
else useLocalMusicStore.setState({ songs: readLocalMusic().songs, restored: true });

export const LocalMusicStore = useLocalMusicStore;

/** The file of a song on disk, as the tag reader and the metadata cache take it. */
export function fileEntryOfSong(song: LocalSong): LocalFileEntry {
  return {
    path: song.localPath,
    fileName: song.localPath.replace(/\\/g, "/").split("/").pop() ?? "",
    fileSize: song.fileSize,
    modifiedAt: song.modifiedAt,
    fileFormat: song.fileFormat,
  };
}
