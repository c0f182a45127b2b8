// Reading and parsing the tags of one file, wherever it runs: in the tag
// worker, or in the page itself where no worker can be started. The bytes
// come from the host's loopback file server (its heads address, shared by
// every file read at the same time) or from a picked file, and only the
// bytes the tag occupies are read.
import { sharedHeadBatcher } from "./head-batch";
import { parseFileTags, readFileTagBytes, sniffTagFormat, type TagFormat } from "./tag-containers";
import { HEAD_LIMIT, parseTags, readTagBytesSkippingPictures, type AudioTags, type RangeReader } from "./tag-parse";

/** What the tag reader needs to know of one file. */
export interface TagJob {
  /** "sniff": told by the first bytes. */
  format: TagFormat | "sniff";
  audioName: string;
  fileSize: number;
  /**
   * The host's heads address and the file's path, the picked file itself, or
   * an address the bytes are fetched from by range (a media element's source).
   */
  source: { heads: string; path: string } | { file: Blob } | { address: string };
  /** False: every field but the artwork, without reading the pictures. */
  pictures?: boolean;
}

function blobReader(file: Blob): RangeReader {
  return async (offset, count) => new Uint8Array(await file.slice(offset, offset + count).arrayBuffer());
}

/**
 * Reads an address by byte ranges. An answer that ignores the range (the
 * whole body, status 200) is kept, up to the tag reader's limit, and serves
 * every later read.
 */
export function addressReader(address: string, fetcher: typeof fetch = fetch): RangeReader {
  let whole: Promise<Uint8Array> | null = null;
  return async (offset, count) => {
    if (count <= 0) return new Uint8Array(0);
    if (!whole) {
      const response = await fetcher(address, { headers: { Range: `bytes=${offset}-${offset + count - 1}` }, credentials: "omit" });
      if (response.status === 416) return new Uint8Array(0); // starts behind the end
      if (!response.ok) throw `HTTP ${response.status}`;
      if (response.status === 206) return new Uint8Array(await response.arrayBuffer()).subarray(0, count);
      whole = readUpTo(response, HEAD_LIMIT);
    }
    return (await whole).subarray(offset, offset + count);
  };
}

async function readUpTo(response: Response, limit: number): Promise<Uint8Array> {
  const reader = response.body?.getReader();
  if (!reader) return new Uint8Array(await response.arrayBuffer()).subarray(0, limit);
  const pieces: Uint8Array[] = [];
  let length = 0;
  while (length < limit) {
    const { done, value } = await reader.read();
    if (done) break;
    pieces.push(value);
    length += value.length;
  }
  if (length >= limit) void reader.cancel().catch(() => undefined);
  const out = new Uint8Array(Math.min(length, limit));
  let at = 0;
  for (const piece of pieces) {
    const part = piece.subarray(0, out.length - at);
    out.set(part, at);
    at += part.length;
  }
  return out;
}

function readerOf(source: TagJob["source"]): RangeReader {
  if ("heads" in source) return (offset, count) => sharedHeadBatcher(source.heads).read(source.path, count, offset);
  if ("file" in source) return blobReader(source.file);
  return addressReader(source.address);
}

export async function runTagJob(job: TagJob): Promise<AudioTags> {
  const source = job.source;
  const read = readerOf(source);
  const fileSize = "file" in source ? source.file.size : job.fileSize;
  const format = job.format === "sniff" ? await sniffTagFormat(read) : job.format;
  if (!format) return {};
  if (job.pictures === false && (format === "mp3" || format === "flac")) {
    const tags = parseTags(format, await readTagBytesSkippingPictures(format, read), job.audioName, fileSize);
    delete tags.artwork;
    return tags;
  }
  const bytes = await readFileTagBytes(format, read, fileSize);
  const tags = parseFileTags(format, bytes, job.audioName, fileSize);
  if (job.pictures === false) delete tags.artwork;
  // The picture is a copy, so that the file's bytes are not kept with it
  // and its buffer can be handed over whole.
  if (tags.artwork && (tags.artwork.bytes.byteOffset !== 0 || tags.artwork.bytes.byteLength !== tags.artwork.bytes.buffer.byteLength)) {
    tags.artwork = { ...tags.artwork, bytes: tags.artwork.bytes.slice() };
  }
  return tags;
}
