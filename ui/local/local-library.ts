// Building local songs from scans and picked files, and completing the list
// with durations and tags.
import { runPool } from "../client";
import { convertFileSrc, isDesktop, type AudioFileEntry } from "../host";
import {
  decodeLyricBytes,
  fileEntryOfSong,
  localAlbumTitle,
  localMetadataKey,
  localSongFromFile,
  lookupLocalMetadata,
  lookupManyLocalMetadata,
  METADATA_LIMIT,
  readManyCachedLocalMetadata,
  type LocalMetadata,
  type LocalSong,
} from "../state";

export const POOL_WIDTH = 4;
const PROBE_TIMEOUT_MS = 5000;

async function safeLookup(entry: Parameters<typeof lookupLocalMetadata>[0]): Promise<LocalMetadata | null> {
  try {
    return await lookupLocalMetadata(entry);
  } catch {
    return null;
  }
}

/** Files named per task when a scan becomes songs. */
export const SCAN_SLICE_FILES = 1000;

/**
 * Songs of a folder scan, in scan order, named from their files and folders
 * and with their sidecar lyrics. Tags are not read here: a folder of ten
 * thousand files shows at once, and completing the list reads the tags
 * (the songs carry no metadata key yet, so every file is looked up there).
 * The files are named a slice per task, so that the window keeps painting
 * through a large folder.
 */
export async function songsFromScan(entries: readonly AudioFileEntry[]): Promise<LocalSong[]> {
  const songs: LocalSong[] = [];
  for (let start = 0; start < entries.length; start += SCAN_SLICE_FILES) {
    if (start > 0) await new Promise((resume) => setTimeout(resume, 0));
    for (const entry of entries.slice(start, start + SCAN_SLICE_FILES)) {
      const song = localSongFromFile({
        fileName: entry.fileName,
        path: entry.path,
        fileSize: entry.fileSize,
        fileFormat: entry.fileFormat,
        modifiedAt: entry.modifiedAt,
        lyricText: decodeLyricBytes(entry.lyricBytes),
        metadataKey: "",
      });
      delete song.localMetadataKey;
      songs.push(song);
    }
  }
  return songs;
}

function formatOfName(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot >= 0 ? name.slice(dot + 1) : "";
}

/** Songs of files picked in browser preview; each keeps an in-memory address of its file. */
export function songsFromPickedFiles(files: readonly File[]): Promise<LocalSong[]> {
  return Promise.all(
    files.map(async (file) => {
      const entry = {
        path: file.name,
        fileName: file.name,
        fileSize: file.size,
        modifiedAt: file.lastModified || 0,
        fileFormat: formatOfName(file.name),
        browserFile: file,
      };
      const tags = await safeLookup(entry);
      return localSongFromFile({ ...entry, objectUrl: URL.createObjectURL(file), metadataKey: localMetadataKey(entry), tags });
    }),
  );
}

/** Where a local song can be played from; empty when nowhere. */
export function playableAddress(song: LocalSong): string {
  if (song.localAssetUrl) return song.localAssetUrl;
  if (song.browserObjectUrl) return song.browserObjectUrl;
  return isDesktop() && song.localPath ? convertFileSrc(song.localPath) : "";
}

/** The duration a detached media element reports, or null after an error or 5 s. */
export function probeLocalDuration(address: string): Promise<number | null> {
  return new Promise((resolve) => {
    const media = document.createElement("audio");
    let done = false;
    const finish = (value: number | null) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      media.onloadedmetadata = null;
      media.onerror = null;
      media.removeAttribute("src");
      try {
        media.load();
      } catch {
        // nothing to release
      }
      resolve(value);
    };
    const timer = setTimeout(() => finish(null), PROBE_TIMEOUT_MS);
    media.preload = "metadata";
    media.onloadedmetadata = () => finish(Number.isFinite(media.duration) && media.duration > 0 ? media.duration : null);
    media.onerror = () => finish(null);
    media.src = address;
  });
}

function needsDuration(song: LocalSong): boolean {
  return !(typeof song.duration === "number" && song.duration > 0) && playableAddress(song) !== "";
}

export function wantsDurations(songs: readonly LocalSong[]): boolean {
  return songs.some(needsDuration);
}

/** The list with probed durations, or null when no duration was found. Stops early when `stale()`. */
export async function completeDurations(
  songs: readonly LocalSong[],
  stale: () => boolean,
  probe: (address: string) => Promise<number | null> = probeLocalDuration,
): Promise<LocalSong[] | null> {
  const next = songs.slice();
  let found = false;
  for (let i = 0; i < next.length; i += 1) {
    if (stale()) return null;
    if (!needsDuration(next[i])) continue;
    const duration = await probe(playableAddress(next[i]));
    if (duration !== null) {
      next[i] = { ...next[i], duration };
      found = true;
    }
  }
  return found && !stale() ? next : null;
}

function tagTarget(song: LocalSong): boolean {
  return !!song.localPath && !song.browserObjectUrl;
}

function keyOf(song: LocalSong): string {
  return localMetadataKey({ path: song.localPath, fileSize: song.fileSize, modifiedAt: song.modifiedAt, fileFormat: song.fileFormat });
}

export function wantsTags(songs: readonly LocalSong[]): boolean {
  return isDesktop() && songs.some(wantsTagsFor);
}

// A song whose key matches: the cache fills a missing cover and the lyrics.
function withCached(song: LocalSong, cached: LocalMetadata | null): LocalSong {
  if (!cached) return song;
  const lyrics = cached.lyrics?.trim();
  const cover = !song.coverUrl && cached.coverUrl ? cached.coverUrl : undefined;
  if (!cover && !lyrics) return song;
  return { ...song, ...(cover ? { coverUrl: cover } : {}), ...(lyrics ? { lyricText: lyrics } : {}) };
}

// A song read again (new or changed file): the found tags replace its names.
function withFound(song: LocalSong, key: string, found: LocalMetadata | null): LocalSong {
  const next: LocalSong = { ...song, localMetadataKey: key };
  // The file's own duration wins over one a media probe guessed.
  if (found?.duration) next.duration = found.duration;
  if (!found) return next;
  if (found.title?.trim()) next.title = found.title.trim();
  if (found.singer?.trim()) next.singerName = found.singer.trim();
  // Without an album tag the folder rule is decided again against the tag's title.
  if (found.album?.trim()) next.albumTitle = found.album.trim();
  else if (found.title?.trim()) next.albumTitle = localAlbumTitle(song.localPath, next.title);
  if (found.coverUrl && !next.coverUrl) next.coverUrl = found.coverUrl;
  const lyrics = found.lyrics?.trim();
  if (lyrics) next.lyricText = lyrics;
  return next;
}

function readsFile(song: LocalSong): boolean {
  return tagTarget(song) && song.localMetadataKey !== keyOf(song);
}

/**
 * The songs completed from the cache or their files; the cache and the files
 * are read for the whole group at once. Songs for which `passing` is true
 * are read without storing their records (see `LookupOptions.store`).
 */
async function completeGroup(songs: readonly LocalSong[], passing: readonly boolean[]): Promise<LocalSong[]> {
  const result = songs.slice();
  const fromCache: number[] = [];
  const stored: number[] = [];
  const passed: number[] = [];
  songs.forEach((song, index) => {
    if (!tagTarget(song)) return;
    if (readsFile(song)) (passing[index] ? passed : stored).push(index);
    else if (!song.coverUrl || !song.lyricText) fromCache.push(index);
  });
  const none = (indexes: number[]) => indexes.map(() => null);
  const entries = (indexes: number[]) => indexes.map((index) => fileEntryOfSong(songs[index]));
  const [cached, found, foundPassing] = await Promise.all([
    fromCache.length ? readManyCachedLocalMetadata(entries(fromCache)).catch(() => none(fromCache)) : [],
    stored.length ? lookupManyLocalMetadata(entries(stored)).catch(() => none(stored)) : [],
    passed.length ? lookupManyLocalMetadata(entries(passed), { store: false }).catch(() => none(passed)) : [],
  ]);
  fromCache.forEach((index, at) => (result[index] = withCached(songs[index], cached[at])));
  stored.forEach((index, at) => (result[index] = withFound(songs[index], keyOf(songs[index]), found[at])));
  passed.forEach((index, at) => (result[index] = withFound(songs[index], keyOf(songs[index]), foundPassing[at])));
  return result;
}

const COMPARED = ["title", "singerName", "albumTitle", "coverUrl", "lyricText", "localMetadataKey", "duration"] as const;

function wantsTagsFor(song: LocalSong): boolean {
  return tagTarget(song) && (song.localMetadataKey !== keyOf(song) || !song.coverUrl || !song.lyricText);
}

/** The list with the songs completed so far is published at most this often while the rest is read. */
export const PUBLISH_INTERVAL_MS = 1000;

export interface TagCompletion {
  /** True once the run's list has been replaced by someone else: the run stops and its results are dropped. */
  stale(): boolean;
  /** Takes the list with the results so far; the run goes on from it. */
  publish(songs: LocalSong[]): void;
  /** Publishing interval in milliseconds. */
  interval?: number;
  now?: () => number;
}

/** Songs completed together: their cache reads, file reads and cache writes are shared. */
export const TAG_GROUP_SIZE = 32;

/**
 * Completes the tags of every song that wants them, from the cache or the
 * files, in groups of TAG_GROUP_SIZE songs, four groups in flight without
 * pauses between them. Finished songs are merged into the list, which is
 * published at most once per interval and once at the end, so a library of
 * ten thousand songs is rebuilt and rendered a few dozen times rather than
 * once per song. Returns false when the run went stale.
 */
export async function completeAllTags(songs: readonly LocalSong[], run: TagCompletion): Promise<boolean> {
  const interval = run.interval ?? PUBLISH_INTERVAL_MS;
  const now = run.now ?? (() => Date.now());
  const indexes: number[] = [];
  for (let at = 0; at < songs.length; at += 1) if (wantsTagsFor(songs[at])) indexes.push(at);
  const groups: number[][] = [];
  for (let at = 0; at < indexes.length; at += TAG_GROUP_SIZE) groups.push(indexes.slice(at, at + TAG_GROUP_SIZE));
  // The cache keeps the last METADATA_LIMIT records written: of more files
  // read from disk, the records of the first ones would be trimmed by this
  // run's own later writes. They are not written at all.
  const reading = indexes.filter((index) => readsFile(songs[index]));
  const passing = new Set(reading.slice(0, Math.max(0, reading.length - METADATA_LIMIT)));
  let current = songs;
  const finished = new Map<number, LocalSong>();
  let publishedAt = now();
  const publish = () => {
    if (finished.size === 0 || run.stale()) return;
    const next = current.slice();
    for (const [index, song] of finished) next[index] = song;
    finished.clear();
    current = next;
    publishedAt = now();
    run.publish(next);
  };
  await runPool(groups, POOL_WIDTH, async (group) => {
    if (run.stale()) return;
    const before = group.map((index) => songs[index]);
    const after = await completeGroup(before, group.map((index) => passing.has(index))).catch(() => before);
    if (run.stale()) return;
    group.forEach((index, at) => {
      if (COMPARED.some((field) => after[at][field] !== before[at][field])) finished.set(index, after[at]);
    });
    if (now() - publishedAt >= interval) publish();
  });
  if (run.stale()) return false;
  publish();
  return true;
}
