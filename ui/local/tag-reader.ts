// Reads the tags of local MP3 and FLAC files. Only the bytes the tag takes
// are read: a small first read gives the ID3 header (whose size field says
// how long the tag is) or the first FLAC block headers, and further reads
// follow the block walk. The result equals parsing the first 16 MiB.
import { isDesktop, readLocalFileHeadBytes } from "../host";
import {
  flacDuration,
  flacMetadataNeed,
  id3TagLength,
  MP3_FRAME_WINDOW,
  mp3Duration,
  parseFlac,
  parseId3,
  normalizeLyrics,
  type AudioArtwork,
  type AudioTags,
} from "./tag-parse";

export type { AudioArtwork, AudioTags } from "./tag-parse";
export { normalizeLyrics } from "./tag-parse";

export const HEAD_LIMIT = 16 * 1024 * 1024;
const FIRST_READ = 4096;
const PARSE_CACHE_SIZE = 300;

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

/** Reads up to `count` bytes from the start of a file. */
export type HeadReader = (count: number) => Promise<Uint8Array>;

/**
 * The bytes the tag occupies, read through `read`: for ID3 the whole tag,
 * for FLAC every metadata block up to the last one, never beyond `limit`.
 * Parsing them gives the same result as parsing the first `limit` bytes.
 */
export async function readTagBytes(format: string, read: HeadReader, limit = HEAD_LIMIT): Promise<Uint8Array> {
  let bytes = await read(Math.min(FIRST_READ, limit));
  let requested = Math.min(FIRST_READ, limit);
  if (format === "flac") {
    for (;;) {
      if (bytes.length < requested) return bytes; // the file ended
      const need = flacMetadataNeed(bytes);
      if (need <= bytes.length || bytes.length >= limit) return bytes;
      // Read the missing block and a little more, so that the small blocks
      // usually following a picture arrive with it.
      requested = Math.min(limit, need + FIRST_READ);
      bytes = await read(requested);
    }
  }
  // The tag, and the first audio frame behind it, whose header gives the duration.
  const length = id3TagLength(bytes) + MP3_FRAME_WINDOW;
  if (length > bytes.length && bytes.length >= requested) bytes = await read(Math.min(length, limit));
  return bytes;
}

export function parseTags(format: string, bytes: Uint8Array, audioName: string, fileSize = 0): AudioTags {
  const tags = format === "flac" ? parseFlac(bytes, audioName) : parseId3(bytes, audioName);
  const duration = format === "flac" ? flacDuration(bytes) : mp3Duration(bytes, fileSize || 0);
  if (duration !== null && Number.isFinite(duration) && duration > 0) tags.duration = duration;
  return tags;
}

const parseCache = new Map<string, AudioTags>();

/** Forgets every parsed result (tests). */
export function clearParseCache(): void {
  parseCache.clear();
}

function hostReader(path: string): HeadReader {
  return async (count) => (await readLocalFileHeadBytes(path, count)).bytes;
}

function fileReader(file: File): HeadReader {
  return async (count) => new Uint8Array(await file.slice(0, count).arrayBuffer());
}

/** Title, singer, album, genre, lyrics and first picture of an MP3 or FLAC file; null for other formats or unreadable files. */
export async function readAudioTags(entry: LocalFileEntry): Promise<AudioTags | null> {
  const format = audioFormatOf(entry);
  if (format !== "mp3" && format !== "flac") return null;
  const audioName = entry.fileName || entry.path;
  if (entry.browserFile) {
    const bytes = await readTagBytes(format, fileReader(entry.browserFile));
    return parseTags(format, bytes, audioName, entry.browserFile.size);
  }
  if (!entry.path || !isDesktop()) return null;
  const key = localMetadataKey({ ...entry, fileFormat: format });
  const cached = parseCache.get(key);
  if (cached) return cached;
  const bytes = await readTagBytes(format, hostReader(entry.path));
  const tags = parseTags(format, bytes, audioName, entry.fileSize ?? 0);
  parseCache.set(key, tags);
  if (parseCache.size > PARSE_CACHE_SIZE) parseCache.delete(parseCache.keys().next().value as string);
  return tags;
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
