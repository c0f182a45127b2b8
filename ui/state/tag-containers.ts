// Tags of MP4 (iTunes "ilst") and Ogg (Vorbis and Opus comments) files, and
// their durations. Like the ID3 and FLAC parsers these run on untrusted
// bytes: every offset is checked, a damaged structure ends with what was
// found, and nothing larger than the input is allocated.
//
// Neither container keeps its tag at a fixed place: an MP4 file's "moov" box
// may come after the audio, and an Ogg file's duration is in its last page.
// So the readers below take the pieces they need by offset, and the parsers
// accept those pieces: a run of top-level MP4 boxes (the whole file, or the
// "moov" box alone), or an Ogg file's first pages followed by its last ones.
import {
  artworkFileName,
  HEAD_LIMIT,
  id3TagLength,
  normalizeLyrics,
  parseTags,
  readFlacPicture,
  readReplayGain,
  readTagBytes,
  readVorbisComments,
  type AudioArtwork,
  type AudioTags,
  type RangeReader,
} from "./tag-parse";

const utf8 = new TextDecoder("utf-8");
const utf16be = new TextDecoder("utf-16be");

function be32(bytes: Uint8Array, at: number): number {
  return bytes[at] * 0x1000000 + ((bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]);
}

function le32(bytes: Uint8Array, at: number): number {
  return bytes[at + 3] * 0x1000000 + ((bytes[at + 2] << 16) | (bytes[at + 1] << 8) | bytes[at]);
}

function typeAt(bytes: Uint8Array, at: number): string {
  return String.fromCharCode(bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]);
}

// --- MP4 ----------------------------------------------------------------------

interface Box {
  type: string;
  /** Offsets of the box's content (behind its header) and of its end. */
  start: number;
  end: number;
}

/** The box at `at` within [at, end), or null when its header does not fit or it runs past the end. */
function boxAt(bytes: Uint8Array, at: number, end: number): Box | null {
  if (at + 8 > end) return null;
  let size = be32(bytes, at);
  let header = 8;
  if (size === 1) {
    if (at + 16 > end) return null;
    size = be32(bytes, at + 8) * 0x100000000 + be32(bytes, at + 12);
    header = 16;
  } else if (size === 0) size = end - at; // to the end of the enclosing space
  if (size < header || at + size > end) return null;
  return { type: typeAt(bytes, at + 4), start: at + header, end: at + size };
}

function* boxes(bytes: Uint8Array, from: number, end: number): Generator<Box> {
  for (let at = from, box = boxAt(bytes, at, end); box; at = box.end, box = boxAt(bytes, at, end)) yield box;
}

function child(bytes: Uint8Array, parent: Box, type: string, skip = 0): Box | null {
  for (const box of boxes(bytes, parent.start + skip, parent.end)) if (box.type === type) return box;
  return null;
}

/** The duration of an "mvhd" or "mdhd" box, in seconds; null when unknown. */
function headerDuration(bytes: Uint8Array, box: Box): number | null {
  const at = box.start;
  if (at + 4 > box.end) return null;
  const version = bytes[at];
  let scale: number;
  let duration: number;
  if (version === 1) {
    if (at + 32 > box.end) return null;
    scale = be32(bytes, at + 20);
    duration = be32(bytes, at + 24) * 0x100000000 + be32(bytes, at + 28);
    if (be32(bytes, at + 24) === 0xffffffff) return null;
  } else {
    if (at + 20 > box.end) return null;
    scale = be32(bytes, at + 12);
    duration = be32(bytes, at + 16);
    if (duration === 0xffffffff) return null;
  }
  return scale > 0 && duration > 0 ? duration / scale : null;
}

// ilst item types (the © sign is the byte 0xA9) by the field they fill.
const MP4_FIELDS: Record<string, "title" | "singer" | "album" | "genre" | "lyrics"> = {
  "\u00a9nam": "title",
  "\u00a9ART": "singer",
  aART: "singer",
  "\u00a9alb": "album",
  "\u00a9gen": "genre",
  "\u00a9lyr": "lyrics",
};

/** The values of the "data" boxes of one ilst item: their well-known type and payload. */
function* dataValues(bytes: Uint8Array, item: Box): Generator<{ kind: number; value: Uint8Array }> {
  for (const box of boxes(bytes, item.start, item.end)) {
    if (box.type !== "data" || box.start + 8 > box.end) continue;
    const kind = ((bytes[box.start + 1] << 16) | (bytes[box.start + 2] << 8) | bytes[box.start + 3]) >>> 0;
    yield { kind, value: bytes.subarray(box.start + 8, box.end) };
  }
}

function mp4Text(kind: number, value: Uint8Array): string {
  const text = kind === 2 ? utf16be.decode(value) : utf8.decode(value);
  return text.replace(/\u0000/g, "").replace(/^\uFEFF/, "").trim();
}

function imageType(kind: number, value: Uint8Array): string {
  if (kind === 14 || (value[0] === 0x89 && value[1] === 0x50 && value[2] === 0x4e && value[3] === 0x47)) return "image/png";
  if (kind === 27) return "image/bmp";
  return "image/jpeg";
}

/**
 * A freeform item ("----"): its "mean" and "name" boxes (full boxes: version
 * and flags first) and its text value. iTunes-style taggers keep ReplayGain
 * there, under the mean "com.apple.iTunes".
 */
function readFreeform(bytes: Uint8Array, item: Box, tags: AudioTags): void {
  let mean = "";
  let name = "";
  for (const box of boxes(bytes, item.start, item.end)) {
    if (box.start + 4 > box.end) continue;
    if (box.type === "mean") mean = utf8.decode(bytes.subarray(box.start + 4, box.end));
    else if (box.type === "name") name = utf8.decode(bytes.subarray(box.start + 4, box.end));
  }
  if (mean.trim().toLowerCase() !== "com.apple.itunes") return;
  for (const { kind, value } of dataValues(bytes, item)) {
    if (kind === 1 || kind === 2) {
      readReplayGain(name, mp4Text(kind, value), tags);
      return;
    }
  }
}

function readIlst(bytes: Uint8Array, ilst: Box, tags: AudioTags, audioName: string): void {
  for (const item of boxes(bytes, ilst.start, ilst.end)) {
    if (item.type === "----") {
      readFreeform(bytes, item, tags);
      continue;
    }
    if (item.type === "covr") {
      if (tags.artwork) continue;
      for (const { kind, value } of dataValues(bytes, item)) {
        if (value.length === 0) continue;
        const mimeType = imageType(kind, value);
        tags.artwork = { bytes: value.slice(), mimeType, fileName: artworkFileName(audioName, mimeType) };
        break;
      }
      continue;
    }
    const field = MP4_FIELDS[item.type];
    if (!field || tags[field] !== undefined) continue;
    const values: string[] = [];
    for (const { kind, value } of dataValues(bytes, item)) {
      if (kind !== 1 && kind !== 2) continue;
      const text = field === "lyrics" ? normalizeLyrics(mp4Text(kind, value)) : mp4Text(kind, value);
      if (text) values.push(text);
    }
    const text = values.join(field === "lyrics" ? "\n" : "/");
    if (text) tags[field] = text;
  }
}

/** "meta" is a full box (version and flags first) in MP4, a plain one in QuickTime files. */
function metaChildrenOffset(bytes: Uint8Array, meta: Box): number {
  return meta.start + 8 <= meta.end && typeAt(bytes, meta.start + 4) === "hdlr" ? 0 : 4;
}

/**
 * Title, singer, album, genre, lyrics and cover of an MP4 file from its
 * "moov" box, and the duration of its sound track (else of the movie).
 */
export function parseMp4(bytes: Uint8Array, audioName: string): AudioTags {
  const tags: AudioTags = {};
  let moov: Box | null = null;
  const first = boxAt(bytes, 0, bytes.length);
  if (!first || (first.type !== "ftyp" && first.type !== "moov")) return tags;
  for (const box of boxes(bytes, 0, bytes.length)) {
    if (box.type === "moov") {
      moov = box;
      break;
    }
  }
  if (!moov) return tags;
  let trackDuration: number | null = null;
  let movieDuration: number | null = null;
  for (const box of boxes(bytes, moov.start, moov.end)) {
    if (box.type === "mvhd") movieDuration = headerDuration(bytes, box);
    else if (box.type === "trak" && trackDuration === null) {
      const mdia = child(bytes, box, "mdia");
      const hdlr = mdia && child(bytes, mdia, "hdlr");
      const mdhd = mdia && child(bytes, mdia, "mdhd");
      if (hdlr && mdhd && hdlr.start + 12 <= hdlr.end && typeAt(bytes, hdlr.start + 8) === "soun") trackDuration = headerDuration(bytes, mdhd);
    } else if (box.type === "udta" || box.type === "meta") {
      const meta = box.type === "meta" ? box : child(bytes, box, "meta");
      if (!meta) continue;
      const ilst = child(bytes, meta, "ilst", metaChildrenOffset(bytes, meta));
      if (ilst) readIlst(bytes, ilst, tags, audioName);
    }
  }
  const duration = trackDuration ?? movieDuration;
  if (duration !== null && Number.isFinite(duration)) tags.duration = duration;
  return tags;
}

/** Whether the bytes start an MP4 file (an "ftyp" box first). */
export function isMp4(bytes: Uint8Array): boolean {
  return bytes.length >= 8 && typeAt(bytes, 4) === "ftyp";
}

/**
 * The "moov" box of an MP4 file, found by walking the top-level boxes by
 * their headers (so the audio is never read), at most `limit` bytes of it.
 * Empty when there is none.
 */
export async function readMp4Tag(read: RangeReader, limit = HEAD_LIMIT): Promise<Uint8Array> {
  let at = 0;
  for (let walked = 0; walked < 1024; walked += 1) {
    const header = await read(at, 16);
    if (header.length < 8) return new Uint8Array(0);
    let size = be32(header, 0);
    let headerSize = 8;
    if (size === 1) {
      if (header.length < 16) return new Uint8Array(0);
      size = be32(header, 8) * 0x100000000 + be32(header, 12);
      headerSize = 16;
    }
    const type = typeAt(header, 4);
    if (walked === 0 && type !== "ftyp") return new Uint8Array(0);
    if (type === "moov") return read(at, Math.min(size === 0 ? limit : size, limit));
    if (size < headerSize) return new Uint8Array(0); // 0: the last box runs to the end of the file
    at += size;
  }
  return new Uint8Array(0);
}

// --- Ogg ------------------------------------------------------------------------

interface OggPage {
  granule: number | null;
  serial: number;
  /** Segment lengths and the offset of the page's data. */
  segments: Uint8Array;
  data: number;
  end: number;
}

function oggPageAt(bytes: Uint8Array, at: number): OggPage | null {
  if (at + 27 > bytes.length || typeAt(bytes, at) !== "OggS" || bytes[at + 4] !== 0) return null;
  const count = bytes[at + 26];
  const data = at + 27 + count;
  if (data > bytes.length) return null;
  const segments = bytes.subarray(at + 27, data);
  let size = 0;
  for (const length of segments) size += length;
  if (data + size > bytes.length) return null;
  const high = le32(bytes, at + 10);
  const low = le32(bytes, at + 6);
  const granule = high === 0xffffffff && low === 0xffffffff ? null : high * 0x100000000 + low;
  return { granule, serial: le32(bytes, at + 14), segments, data, end: data + size };
}

/** The first packets of the stream the file starts with, as far as the bytes hold them whole. */
function firstPackets(bytes: Uint8Array, wanted: number): { serial: number; packets: Uint8Array[]; end: number } | null {
  const first = oggPageAt(bytes, 0);
  if (!first) return null;
  const packets: Uint8Array[] = [];
  // A packet's pieces, as slices of the input, until a segment shorter than 255 ends it.
  let pieces: Uint8Array[] = [];
  let at = 0;
  for (let page = oggPageAt(bytes, at); page && packets.length < wanted; page = oggPageAt(bytes, at)) {
    at = page.end;
    if (page.serial !== first.serial) continue;
    let offset = page.data;
    let start = offset;
    for (const length of page.segments) {
      offset += length;
      if (length < 255) {
        pieces.push(bytes.subarray(start, offset));
        packets.push(pieces.length === 1 ? pieces[0] : joinPieces(pieces));
        pieces = [];
        start = offset;
        if (packets.length >= wanted) break;
      }
    }
    if (start < offset) pieces.push(bytes.subarray(start, offset));
  }
  return { serial: first.serial, packets, end: at };
}

function joinPieces(pieces: Uint8Array[]): Uint8Array {
  const out = new Uint8Array(pieces.reduce((sum, piece) => sum + piece.length, 0));
  let at = 0;
  for (const piece of pieces) {
    out.set(piece, at);
    at += piece.length;
  }
  return out;
}

function startsWith(bytes: Uint8Array, text: string): boolean {
  if (bytes.length < text.length) return false;
  for (let i = 0; i < text.length; i += 1) if (bytes[i] !== text.charCodeAt(i)) return false;
  return true;
}

/** The granule position of the stream's last page among the bytes, searched from their end. */
function lastGranule(bytes: Uint8Array, serial: number, from: number): number | null {
  for (let at = bytes.length - 27; at >= from; at -= 1) {
    if (bytes[at] !== 0x4f || bytes[at + 1] !== 0x67) continue;
    const page = oggPageAt(bytes, at);
    if (page && page.serial === serial && page.granule !== null) return page.granule;
  }
  return null;
}

function decodeBase64(text: string): Uint8Array | null {
  try {
    const binary = atob(text.replace(/\s+/g, ""));
    const out = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i += 1) out[i] = binary.charCodeAt(i);
    return out;
  } catch {
    return null;
  }
}

/**
 * Title, singer, album, genre, lyrics and cover (METADATA_BLOCK_PICTURE) of
 * an Ogg Vorbis or Opus file from its comment header, and its duration from
 * the granule position of its last page over the stream's rate.
 */
export function parseOgg(bytes: Uint8Array, audioName: string): AudioTags {
  const tags: AudioTags = {};
  const stream = firstPackets(bytes, 2);
  if (!stream || stream.packets.length === 0) return tags;
  const [identification, comments] = stream.packets;
  let rate = 0;
  let skip = 0;
  let commentsAt = 0;
  if (startsWith(identification, "\u0001vorbis") && identification.length >= 16) {
    rate = le32(identification, 12);
    commentsAt = 7;
    if (comments && !startsWith(comments, "\u0003vorbis")) commentsAt = -1;
  } else if (startsWith(identification, "OpusHead") && identification.length >= 12) {
    rate = 48000; // Opus granules always count 48 kHz samples
    skip = identification[10] | (identification[11] << 8);
    commentsAt = 8;
    if (comments && !startsWith(comments, "OpusTags")) commentsAt = -1;
  } else return tags;
  if (comments && commentsAt > 0) {
    const pictures: string[] = [];
    readVorbisComments(comments.subarray(commentsAt), tags, pictures);
    for (const encoded of pictures) {
      if (tags.artwork) break;
      const block = decodeBase64(encoded);
      const artwork: AudioArtwork | undefined = block ? readFlacPicture(block, audioName) : undefined;
      if (artwork) tags.artwork = artwork;
    }
  }
  const granule = lastGranule(bytes, stream.serial, 0);
  if (granule !== null && rate > 0 && granule > skip) tags.duration = (granule - skip) / rate;
  return tags;
}

export function isOgg(bytes: Uint8Array): boolean {
  return startsWith(bytes, "OggS");
}

/** The longest an Ogg page can be: its header, 255 lengths and 255 segments of 255 bytes. */
const OGG_PAGE_MAX = 27 + 255 + 255 * 255;
const OGG_FIRST_READ = 8 * 1024;
/** Bytes from a file's end that usually hold its whole last page. */
const OGG_TAIL_READ = 8 * 1024;

/**
 * An Ogg file's first pages, as many as its identification and comment
 * headers take (at most `limit` bytes), followed by its last page's worth
 * of bytes (for the duration).
 */
export async function readOggTag(read: RangeReader, fileSize: number, limit = HEAD_LIMIT): Promise<Uint8Array> {
  let asked = Math.min(OGG_FIRST_READ, limit);
  let head = await read(0, asked);
  for (;;) {
    if (!isOgg(head)) return head;
    const stream = firstPackets(head, 2);
    if (head.length < asked || (stream && stream.packets.length >= 2) || asked >= limit) break;
    asked = Math.min(limit, asked * 4);
    head = await read(0, asked);
  }
  const stream = firstPackets(head, 2);
  const headEnd = stream ? stream.end : head.length;
  head = head.subarray(0, headEnd);
  if (fileSize <= headEnd) return head;
  let tailStart = Math.max(headEnd, fileSize - OGG_TAIL_READ);
  let tail = await read(tailStart, fileSize - tailStart);
  if (stream && lastGranule(tail, stream.serial, 0) === null && tailStart > headEnd) {
    // A last page longer than the first read: take the longest a page can be.
    tailStart = Math.max(headEnd, fileSize - OGG_PAGE_MAX);
    tail = await read(tailStart, fileSize - tailStart);
  }
  return joinPieces([head, tail]);
}

// --- every format ---------------------------------------------------------------

/** The formats the tag reader handles, by the file's format (its extension). */
export type TagFormat = "mp3" | "flac" | "mp4" | "ogg";

export function tagFormatOf(fileFormat: string): TagFormat | null {
  switch (fileFormat) {
    case "mp3":
    case "flac":
    case "ogg":
      return fileFormat;
    case "m4a":
    case "aac": // AAC in an MP4 file; a raw ADTS stream has no tag to read
      return "mp4";
    default:
      return null;
  }
}

/**
 * The format a file's first bytes show, for bytes without a name (a song
 * played from memory): Ogg, MP4, FLAC (also behind an ID3 tag) or MP3; null
 * for anything else.
 */
export async function sniffTagFormat(read: RangeReader): Promise<TagFormat | null> {
  const head = await read(0, 16);
  if (isOgg(head)) return "ogg";
  if (isMp4(head)) return "mp4";
  if (head.length >= 4 && typeAt(head, 0) === "fLaC") return "flac";
  const tag = id3TagLength(head);
  if (tag > 0) {
    const behind = await read(tag, 14);
    const flac = (at: number) => behind.length >= at + 4 && typeAt(behind, at) === "fLaC";
    return flac(0) || flac(10) ? "flac" : "mp3";
  }
  return head.length >= 2 && head[0] === 0xff && (head[1] & 0xe0) === 0xe0 ? "mp3" : null;
}

/** The tags of the bytes `readFileTagBytes` gave (or of a whole file), with the duration. */
export function parseFileTags(format: TagFormat, bytes: Uint8Array, audioName: string, fileSize = 0): AudioTags {
  if (format === "mp4") return parseMp4(bytes, audioName);
  if (format === "ogg") return parseOgg(bytes, audioName);
  return parseTags(format, bytes, audioName, fileSize);
}

/** The bytes a file's tag occupies (and those its duration needs), read by offset. */
export function readFileTagBytes(format: TagFormat, read: RangeReader, fileSize: number): Promise<Uint8Array> {
  if (format === "mp4") return readMp4Tag(read);
  if (format === "ogg") return readOggTag(read, fileSize);
  return readTagBytes(format, (count) => read(0, count));
}
