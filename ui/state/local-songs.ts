// Local songs: how files become songs (the naming rule), sidecar lyric
// decoding, and the persisted local library.
import { create } from "zustand";
import { convertFileSrc, isDesktop } from "../host";
import { persistableSong, type PlayerSong } from "./player-song";
import type { LocalMetadata } from "./metadata-cache";
import type { LocalFileEntry } from "./tag-reader";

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
  /** Set when the library could not be written to local storage. */
  saveError: string;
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

export function readLocalMusic(): { songs: LocalSong[]; currentDirectory: string } {
  try {
    const stored = JSON.parse(localStorage.getItem(LOCAL_MUSIC_KEY) ?? "") as { songs?: unknown; currentDirectory?: unknown };
    const songs = Array.isArray(stored?.songs) ? (stored.songs as LocalSong[]) : [];
    const desktop = isDesktop();
    return {
      songs: songs
        .filter((song) => song && typeof song === "object" && song.id !== undefined)
        .map((song) => {
          const fresh = desktop && song.localPath ? convertFileSrc(song.localPath) : "";
          return fresh ? { ...song, localAssetUrl: fresh } : song;
        }),
      currentDirectory: typeof stored?.currentDirectory === "string" ? stored.currentDirectory : "",
    };
  } catch {
    return { songs: [], currentDirectory: "" };
  }
}

/**
 * Writes the library; when local storage refuses it (a large library can
 * exceed the quota), the old record is removed so that settings, the player
 * snapshot and the remembered space still fit, and the failure is reported.
 */
// The length of the shortest record local storage refused since the last
// write it took: while the list is being completed, a record at least as
// long is not offered again, since each refusal costs a copy of megabytes to
// the storage process. A new folder, a cleared list or a restart try again.
let refusedLength = Number.POSITIVE_INFINITY;

// The record, `JSON.stringify({ songs, currentDirectory })` of the stored
// songs, in its parts: the head, one encoded song each, and the tail.
const RECORD_HEAD = '{"songs":[';
const recordTail = (currentDirectory: string) => `],"currentDirectory":${JSON.stringify(currentDirectory)}}`;
const encodedSong = (song: LocalSong) => JSON.stringify(storedSong(song));

function save(songs: LocalSong[], currentDirectory: string): string {
  return write(RECORD_HEAD + songs.map(encodedSong).join(",") + recordTail(currentDirectory));
}

function write(record: string): string {
  if (record.length >= refusedLength) return LOCAL_SAVE_FAILED_TEXT;
  try {
    localStorage.setItem(LOCAL_MUSIC_KEY, record);
    refusedLength = Number.POSITIVE_INFINITY;
    return "";
  } catch {
    refusedLength = record.length;
    try {
      localStorage.removeItem(LOCAL_MUSIC_KEY);
    } catch {
      // nothing more to free
    }
    return LOCAL_SAVE_FAILED_TEXT;
  }
}

/**
 * A record of ten thousand songs is megabytes of JSON, and tag completion
 * changes the list every second: changes are written shortly after they
 * happen (the rows are painted first) and at most once per
 * `SAVE_INTERVAL_MS`; leaving the page writes what is still due.
 */
export const SAVE_DELAY_MS = 300;
export const SAVE_INTERVAL_MS = 5000;
/**
 * A due write encodes this many songs per task, so that the window's thread
 * is never held for the whole record; only the final write to local storage
 * is one step.
 */
export const SAVE_SLICE_SONGS = 1000;
let saveTimer: ReturnType<typeof setTimeout> | null = null;
/** The write being encoded in slices, if any; a newer write or a flush cancels it. */
let saveJob: { cancelled: boolean } | null = null;
let lastSaveAt = Number.NEGATIVE_INFINITY;

function reportSave(error: string): void {
  if (error !== useLocalMusicStore.getState().saveError) useLocalMusicStore.setState({ saveError: error });
}

/** Writes the library now, in one step, when a write is due or under way. */
export function flushLocalMusicSave(): void {
  if (saveTimer === null && saveJob === null) return;
  if (saveTimer !== null) clearTimeout(saveTimer);
  saveTimer = null;
  if (saveJob) saveJob.cancelled = true;
  saveJob = null;
  lastSaveAt = Date.now();
  const { songs, currentDirectory } = useLocalMusicStore.getState();
  reportSave(save(songs, currentDirectory));
}

/**
 * Writes the library as it is now, encoding it a slice of songs per task. A
 * record already longer than one local storage refused is given up as soon
 * as its length shows it.
 */
function saveInSlices(): void {
  saveTimer = null;
  lastSaveAt = Date.now();
  if (saveJob) saveJob.cancelled = true;
  const job = { cancelled: false };
  saveJob = job;
  const { songs, currentDirectory } = useLocalMusicStore.getState();
  const tail = recordTail(currentDirectory);
  const parts: string[] = [];
  let length = RECORD_HEAD.length + tail.length;
  const step = () => {
    if (job.cancelled) return;
    const end = Math.min(songs.length, parts.length + SAVE_SLICE_SONGS);
    while (parts.length < end) {
      const part = encodedSong(songs[parts.length]);
      length += part.length + (parts.length > 0 ? 1 : 0);
      parts.push(part);
    }
    if (length >= refusedLength) {
      saveJob = null;
      reportSave(LOCAL_SAVE_FAILED_TEXT);
    } else if (parts.length < songs.length) {
      setTimeout(step, 0);
    } else {
      saveJob = null;
      reportSave(write(RECORD_HEAD + parts.join(",") + tail));
    }
  };
  step();
}

function scheduleSave(): void {
  if (saveTimer !== null) return;
  const wait = Math.max(SAVE_DELAY_MS, lastSaveAt + SAVE_INTERVAL_MS - Date.now());
  saveTimer = setTimeout(saveInSlices, wait);
}

if (typeof window !== "undefined") window.addEventListener("pagehide", flushLocalMusicSave);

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
  ...readLocalMusic(),
  saveError: "",

  setSongs(songs) {
    set({ songs });
    scheduleSave();
  },
  replaceFromDirectory(songs, directory) {
    refusedLength = Number.POSITIVE_INFINITY;
    set({ songs, currentDirectory: directory });
    scheduleSave();
  },
  appendSongs(added) {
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
    scheduleSave();
  },
  clearRuntimeMetadata() {
    set({ songs: get().songs.map(stripRuntime) });
    scheduleSave();
  },
  clearSongs(inUse) {
    // An empty record is small: written at once, and it frees the space of a large one.
    refusedLength = Number.POSITIVE_INFINITY;
    release(get().songs, inUse);
    set({ songs: [], currentDirectory: "" });
    scheduleSave();
    flushLocalMusicSave();
  },
}));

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
