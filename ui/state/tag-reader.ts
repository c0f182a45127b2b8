// Reads the tags of local MP3, FLAC, MP4 (m4a) and Ogg files. Only the bytes the tag takes
// are read: a small first read gives the ID3 header (whose size field says
// how long the tag is) or the first FLAC block headers, and further reads
// follow the block walk. The result equals parsing the first 16 MiB. Files
// read at the same time share the host's requests.
// Reading and parsing run in a worker; where none can be started (tests
// without one, or a policy that forbids it) they run in the page.
import { fileHeadsAddress, isDesktop, workerJobs } from "../host";
import { runTagJob, type TagJob } from "./tag-job";
import type { TagAnswer, TagRequest } from "./tag-worker";
import TagWorker from "./tag-worker?worker&inline";
import { tagFormatOf } from "./tag-containers";
import { GAIN_FIELDS, normalizeLyrics, type AudioArtwork, type AudioTags, type GainField } from "./tag-parse";

export type { AudioArtwork, AudioTags, HeadReader } from "./tag-parse";
export { HEAD_LIMIT, normalizeLyrics, parseTags, readTagBytes } from "./tag-parse";
export { parseFileTags, readFileTagBytes, tagFormatOf, type TagFormat } from "./tag-containers";

const PARSE_CACHE_SIZE = 300;
/** The tag worker ends after this long without a job. */
export const TAG_WORKER_IDLE_MS = 5000;

/** A local audio file as scans and pickers describe it. */
export interface LocalFileEntry {
  path: string;
  fileName: string;
  fileSize?: number | null;
  modifiedAt?: number | null;
  fileFormat?: string | null;
  /** Set for a file picked in browser preview. */
  browserFile?: File;
}

/** Path, size, modification time and lower-case format joined by colons. */
export function localMetadataKey(entry: Pick<LocalFileEntry, "path" | "fileSize" | "modifiedAt" | "fileFormat">): string {
  return [entry.path, entry.fileSize || 0, entry.modifiedAt || 0, (entry.fileFormat ?? "").toLowerCase()].join(":");
}

export function audioFormatOf(entry: Pick<LocalFileEntry, "fileName" | "fileFormat">): string {
  if (entry.fileFormat) return entry.fileFormat.toLowerCase();
  const dot = entry.fileName.lastIndexOf(".");
  return dot >= 0 ? entry.fileName.slice(dot + 1).toLowerCase() : "";
}

const parseCache = new Map<string, AudioTags>();

/** Forgets every parsed result (tests). */
export function clearParseCache(): void {
  parseCache.clear();
}

const jobs = workerJobs<TagJob, AudioTags, TagAnswer>({
  start: () => new TagWorker(),
  inPage: runTagJob,
  settle: (answer) => ("error" in answer ? { error: answer.error } : { value: answer.tags }),
  // Reading the tags of a large folder leaves tens of megabytes of garbage in the worker's heap.
  idleMs: TAG_WORKER_IDLE_MS,
});

/** Reads and parses in the worker, else in the page. */
function runJob(job: TagJob): Promise<AudioTags> {
  return jobs.run(job, (target, id) => {
    const request: TagRequest = { id, job };
    target.postMessage(request);
  });
}

export interface ReadOptions {
  /**
   * False when the picture is not wanted: a host file is then read without
   * its pictures' bytes, and the result (without artwork) is not kept in the
   * parse cache.
   */
  pictures?: boolean;
}

/** Title, singer, album, genre, lyrics and first picture of an MP3, FLAC, MP4 or Ogg file; null for other formats or unreadable files. */
export async function readAudioTags(entry: LocalFileEntry, options: ReadOptions = {}): Promise<AudioTags | null> {
  const fileFormat = audioFormatOf(entry);
  const format = tagFormatOf(fileFormat);
  if (!format) return null;
  const audioName = entry.fileName || entry.path;
  if (entry.browserFile) {
    return runJob({ format, audioName, fileSize: entry.browserFile.size, source: { file: entry.browserFile } });
  }
  if (!entry.path || !isDesktop()) return null;
  const key = localMetadataKey({ ...entry, fileFormat });
  const cached = parseCache.get(key);
  if (cached) return cached;
  const heads = fileHeadsAddress();
  if (!heads) return null;
  const source = { heads, path: entry.path };
  if (options.pictures === false) {
    return runJob({ format, audioName, fileSize: entry.fileSize ?? 0, source, pictures: false });
  }
  const tags = await runJob({ format, audioName, fileSize: entry.fileSize ?? 0, source });
  parseCache.set(key, tags);
  if (parseCache.size > PARSE_CACHE_SIZE) parseCache.delete(parseCache.keys().next().value as string);
  return tags;
}

/** The loudness fields of a file's tags; every one optional. */
export type AudioGains = Partial<Record<GainField, number>>;

const GAIN_CACHE_SIZE = 64;
const gainCache = new Map<string, AudioGains>();

/**
 * The ReplayGain (or R128) values in the tags of whatever `address` serves (a
 * media element's source: an in-memory song, or a local file through the
 * host), read by range without pictures. Empty when the bytes hold none or
 * cannot be read.
 */
export async function readAudioGains(address: string): Promise<AudioGains> {
  const cached = gainCache.get(address);
  if (cached) return cached;
  const job: TagJob = { format: "sniff", audioName: "", fileSize: 0, source: { address }, pictures: false };
  let tags: AudioTags;
  try {
    tags = await runJob(job);
  } catch {
    // An in-memory address may not be readable from the worker: read it here.
    tags = await runTagJob(job).catch(() => ({}));
  }
  const gains: AudioGains = {};
  for (const field of GAIN_FIELDS) if (tags[field] !== undefined) gains[field] = tags[field];
  gainCache.set(address, gains);
  if (gainCache.size > GAIN_CACHE_SIZE) gainCache.delete(gainCache.keys().next().value as string);
  return gains;
}

/** The normalised lyrics as UTF-8 bytes, or null when they are empty. */
export function lyricsToBytes(text: string | null | undefined): Uint8Array | null {
  const normalized = normalizeLyrics(text ?? "");
  return normalized ? new TextEncoder().encode(normalized) : null;
}

/** A file object of the picture, or null without bytes. */
export function artworkToFile(artwork: Partial<AudioArtwork> | null | undefined): File | null {
  if (!artwork?.bytes || artwork.bytes.length === 0) return null;
  return new File([artwork.bytes as BlobPart], artwork.fileName || "cover.jpg", { type: artwork.mimeType || "image/jpeg" });
}
