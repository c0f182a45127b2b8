// Reading and parsing the tags of one file, wherever it runs: in the tag
// worker, or in the page itself where no worker can be started. The bytes
// come from the host's loopback file server (its heads address, shared by
// every file read at the same time) or from a picked file, and only the
// bytes the tag occupies are read.
import { sharedHeadBatcher } from "./head-batch";
import { parseFileTags, readFileTagBytes, type TagFormat } from "./tag-containers";
import { parseTags, readTagBytesSkippingPictures, type AudioTags, type RangeReader } from "./tag-parse";

/** What the tag reader needs to know of one file. */
export interface TagJob {
  format: TagFormat;
  audioName: string;
  fileSize: number;
  /** The host's heads address and the file's path, or the picked file itself. */
  source: { heads: string; path: string } | { file: Blob };
  /** False: every field but the artwork, without reading the pictures. */
  pictures?: boolean;
}

function blobReader(file: Blob): RangeReader {
  return async (offset, count) => new Uint8Array(await file.slice(offset, offset + count).arrayBuffer());
}

export async function runTagJob(job: TagJob): Promise<AudioTags> {
  const source = job.source;
  const read: RangeReader =
    "heads" in source ? (offset, count) => sharedHeadBatcher(source.heads).read(source.path, count, offset) : blobReader(source.file);
  const fileSize = "file" in source ? source.file.size : job.fileSize;
  if (job.pictures === false && (job.format === "mp3" || job.format === "flac")) {
    const tags = parseTags(job.format, await readTagBytesSkippingPictures(job.format, read), job.audioName, fileSize);
    delete tags.artwork;
    return tags;
  }
  const bytes = await readFileTagBytes(job.format, read, fileSize);
  const tags = parseFileTags(job.format, bytes, job.audioName, fileSize);
  if (job.pictures === false) delete tags.artwork;
  // The picture is a copy, so that the file's bytes are not kept with it
  // and its buffer can be handed over whole.
  if (tags.artwork && (tags.artwork.bytes.byteOffset !== 0 || tags.artwork.bytes.byteLength !== tags.artwork.bytes.buffer.byteLength)) {
    tags.artwork = { ...tags.artwork, bytes: tags.artwork.bytes.slice() };
  }
  return tags;
}
