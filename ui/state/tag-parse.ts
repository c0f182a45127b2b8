// Parsers for the tags at the start of MP3 (ID3v2) and FLAC files. They run
// on untrusted bytes: every offset is checked against the bytes at hand, a
// damaged or truncated structure ends the walk with what was found so far,
// and nothing larger than the input is allocated (slices, or a tag with its
// unsynchronisation undone).

export interface AudioArtwork {
  bytes: Uint8Array;
  mimeType: string;
  fileName: string;
}

export interface AudioTags {
  title?: string;
  singer?: string;
  album?: string;
  genre?: string;
  lyrics?: string;
  artwork?: AudioArtwork;
  /** Seconds, when the file's header states it reliably (not a tag). */
  duration?: number;
  /** ReplayGain of the track and of its album in dB, towards the ReplayGain reference loudness. */
  trackGain?: number;
  albumGain?: number;
  /** The highest sample of the track and of the album, 1 being full scale. */
  trackPeak?: number;
  albumPeak?: number;
}

export type GainField = "trackGain" | "albumGain" | "trackPeak" | "albumPeak";
export const GAIN_FIELDS: readonly GainField[] = ["trackGain", "albumGain", "trackPeak", "albumPeak"];

// ReplayGain tag names (ID3 TXXX descriptions, Vorbis comment names, iTunes
// freeform names), lower case.
const REPLAYGAIN_NAMES: Record<string, GainField> = {
  replaygain_track_gain: "trackGain",
  replaygain_album_gain: "albumGain",
  replaygain_track_peak: "trackPeak",
  replaygain_album_peak: "albumPeak",
};

/** A gain as taggers write it ("-7.89 dB", "+1.2", "-7,89 dB"); undefined when it is not one or beyond ±60 dB. */
export function parseGainText(text: string): number | undefined {
  const match = /^\s*([+-]?\d+(?:[.,]\d+)?|[+-]?[.,]\d+)\s*(?:db)?\s*$/i.exec(text);
  if (!match) return undefined;
  const value = Number(match[1].replace(",", "."));
  return Number.isFinite(value) && Math.abs(value) <= 60 ? value : undefined;
}

/** A peak ("0.988547", "1.02"); undefined unless a number above 0 and at most 100. */
export function parsePeakText(text: string): number | undefined {
  const match = /^\s*(\d+(?:[.,]\d+)?|[.,]\d+)\s*$/.exec(text);
  if (!match) return undefined;
  const value = Number(match[1].replace(",", "."));
  return Number.isFinite(value) && value > 0 && value <= 100 ? value : undefined;
}

/**
 * Takes a ReplayGain value named `name` (any case) into the tags unless the
 * field is already set. True when the name is a ReplayGain name.
 */
export function readReplayGain(name: string, value: string, tags: AudioTags): boolean {
  const field = REPLAYGAIN_NAMES[name.trim().toLowerCase()];
  if (!field) return false;
  if (tags[field] === undefined) {
    const parsed = field.endsWith("Peak") ? parsePeakText(value) : parseGainText(value);
    if (parsed !== undefined) tags[field] = parsed;
  }
  return true;
}

/**
 * An R128 gain (Opus and some FLAC taggers): a whole number of 1/256 dB
 * towards -23 LUFS. ReplayGain aims 5 dB louder (-18 LUFS), so the same
 * file's ReplayGain is the R128 gain plus 5 dB.
 */
export function r128ToReplayGain(text: string): number | undefined {
  if (!/^\s*[+-]?\d+\s*$/.test(text)) return undefined;
  const q = Number(text);
  return q >= -32768 && q <= 32767 ? q / 256 + 5 : undefined;
}

/** Drops one leading BOM, turns CR LF and lone CR into LF, trims. */
export function normalizeLyrics(text: string): string {
  return text.replace(/^\uFEFF/, "").replace(/\r\n/g, "\n").replace(/\r/g, "\n").trim();
}

/** The audio file's base name followed by "-cover." and the image's extension. */
export function artworkFileName(audioName: string, mimeType: string): string {
  const piece = audioName.replace(/\\/g, "/").split("/").pop() ?? "";
  const dot = piece.lastIndexOf(".");
  const base = dot > 0 ? piece.slice(0, dot) : piece;
  const lower = mimeType.toLowerCase();
  const ext = lower.includes("png") ? "png" : lower.includes("webp") ? "webp" : "jpg";
  return `${base}-cover.${ext}`;
}

// Windows-1252 characters of the bytes 0x80..0x9F; undefined slots keep the byte's code.
const CP1252 = [
  0x20ac, 0x81, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8d, 0x017d,
  0x8f, 0x90, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x9d,
  0x017e, 0x0178,
];

function decodeLatin1(bytes: Uint8Array): string {
  let out = "";
  for (let i = 0; i < bytes.length; i += 1) {
    const byte = bytes[i];
    out += String.fromCharCode(byte >= 0x80 && byte <= 0x9f ? CP1252[byte - 0x80] : byte);
  }
  return out;
}

const utf8 = new TextDecoder("utf-8");
const utf16le = new TextDecoder("utf-16le");
const utf16be = new TextDecoder("utf-16be");

function decodeOne(encoding: number, bytes: Uint8Array, order: { littleEndian: boolean }): string {
  let text: string;
  if (encoding === 1) {
    if (bytes.length >= 2 && bytes[0] === 0xfe && bytes[1] === 0xff) {
      order.littleEndian = false;
      text = utf16be.decode(bytes.subarray(2));
    } else if (bytes.length >= 2 && bytes[0] === 0xff && bytes[1] === 0xfe) {
      order.littleEndian = true;
      text = utf16le.decode(bytes.subarray(2));
    } else text = (order.littleEndian ? utf16le : utf16be).decode(bytes);
  } else if (encoding === 2) text = utf16be.decode(bytes);
  else if (encoding === 3) text = utf8.decode(bytes);
  else text = decodeLatin1(bytes);
  return text.replace(/\u0000/g, "").trim();
}

/** One text value: NULs removed, trimmed. */
function decodeText(encoding: number, bytes: Uint8Array): string {
  return decodeOne(encoding, bytes, { littleEndian: true });
}

/**
 * The values of a text frame, separated by terminators (several values in
 * one frame, as ID3v2.4 allows), each decoded on its own so that each loses
 * its own byte-order mark, and joined with "/". Empty values are dropped.
 */
function decodeTextValues(encoding: number, bytes: Uint8Array): string {
  const values: string[] = [];
  const order = { littleEndian: true };
  const width = terminatorWidth(encoding);
  let start = 0;
  while (start < bytes.length) {
    const stop = findTerminator(bytes, start, encoding);
    const piece = bytes.subarray(start, stop < 0 ? bytes.length : stop);
    const value = decodeOne(encoding, piece, order).replace(/^\uFEFF+/, "").trim();
    if (value) values.push(value);
    if (stop < 0) break;
    start = stop + width;
  }
  return values.join("/");
}

/** Index of the terminator of a string starting at `start`, or -1; its width is 2 for UTF-16. */
function findTerminator(bytes: Uint8Array, start: number, encoding: number): number {
  if (encoding === 1 || encoding === 2) {
    for (let i = start; i + 1 < bytes.length; i += 2) if (bytes[i] === 0 && bytes[i + 1] === 0) return i;
    return -1;
  }
  for (let i = start; i < bytes.length; i += 1) if (bytes[i] === 0) return i;
  return -1;
}

function terminatorWidth(encoding: number): number {
  return encoding === 1 || encoding === 2 ? 2 : 1;
}

function synchsafe(bytes: Uint8Array, at: number): number {
  return ((bytes[at] & 0x7f) << 21) | ((bytes[at + 1] & 0x7f) << 14) | ((bytes[at + 2] & 0x7f) << 7) | (bytes[at + 3] & 0x7f);
}

function bigEndian32(bytes: Uint8Array, at: number): number {
  return bytes[at] * 0x1000000 + ((bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]);
}

function littleEndian32(bytes: Uint8Array, at: number): number {
  return bytes[at + 3] * 0x1000000 + ((bytes[at + 2] << 16) | (bytes[at + 1] << 8) | bytes[at]);
}

function isFrameIdByte(byte: number): boolean {
  return (byte >= 0x41 && byte <= 0x5a) || (byte >= 0x30 && byte <= 0x39);
}

/** Bytes an ID3v2 tag occupies (header included), or 0 when the bytes do not start with one. */
export function id3TagLength(head: Uint8Array): number {
  if (head.length < 10 || head[0] !== 0x49 || head[1] !== 0x44 || head[2] !== 0x33) return 0;
  return 10 + synchsafe(head, 6);
}

// ID3v2.2 frames by the ID3v2.3 frame each stands for.
const V22_FRAMES: Record<string, string> = { TT2: "TIT2", TP1: "TPE1", TAL: "TALB", TCO: "TCON", ULT: "USLT", TXX: "TXXX", PIC: "APIC" };

const TAG_UNSYNCHRONISED = 0x80;
const TAG_EXTENDED_HEADER = 0x40; // compression in ID3v2.2

/** Undoes unsynchronisation: every 0xFF 0x00 pair loses its 0x00. */
function resynchronise(bytes: Uint8Array): Uint8Array {
  let pairs = 0;
  for (let i = 0; i + 1 < bytes.length; i += 1) if (bytes[i] === 0xff && bytes[i + 1] === 0) pairs += 1;
  if (pairs === 0) return bytes;
  const out = new Uint8Array(bytes.length - pairs);
  let o = 0;
  for (let i = 0; i < bytes.length; i += 1) {
    out[o++] = bytes[i];
    if (bytes[i] === 0xff && bytes[i + 1] === 0 && i + 1 < bytes.length) i += 1;
  }
  return out;
}

/** Where the frames of an ID3v2 tag are, as read from its header. */
export interface Id3Layout {
  major: number;
  /** Whole-tag unsynchronisation (ID3v2.2 and v2.3): the frames must be read resynchronised. */
  unsynchronised: boolean;
  /** Offset of the first frame (behind an extended header), in the bytes as stored. */
  first: number;
  /** End of the tag within the bytes at hand. */
  end: number;
}

export function id3Layout(bytes: Uint8Array): Id3Layout | null {
  const length = id3TagLength(bytes);
  if (length === 0) return null;
  const major = bytes[3];
  const flags = bytes[5];
  if (major < 2 || major > 4) return null;
  if (major === 2 && flags & TAG_EXTENDED_HEADER) return null; // compressed, never defined
  const end = Math.min(length, bytes.length);
  let first = 10;
  if (major > 2 && flags & TAG_EXTENDED_HEADER && first + 4 <= end) {
    // v2.3 counts the size field out of its size, v2.4 (synchsafe) counts it in.
    first += major === 4 ? synchsafe(bytes, first) : 4 + bigEndian32(bytes, first);
  }
  return { major, unsynchronised: major < 4 && (flags & TAG_UNSYNCHRONISED) !== 0, first: Math.min(first, end), end };
}

/** One frame of an ID3v2 tag as its header describes it. */
export interface Id3Frame {
  /** The frame id, ID3v2.2 ids given as the v2.3 id they stand for. */
  id: string;
  /** Offset and length of the stored data, behind the header. */
  start: number;
  size: number;
  /** ID3v2.3/4 format flags. */
  flags: number;
}

function headerLength(major: number): number {
  return major === 2 ? 6 : 10;
}

/** A frame header (or padding, or the tag's end) can begin at `at`. */
function frameCanStart(bytes: Uint8Array, at: number, end: number, major: number): boolean {
  if (at === end) return true;
  if (at > end) return false;
  if (bytes[at] === 0) return true; // padding
  const idLength = major === 2 ? 3 : 4;
  if (at + headerLength(major) > end) return false;
  for (let i = 0; i < idLength; i += 1) if (!isFrameIdByte(bytes[at + i])) return false;
  return true;
}

/**
 * The frame at `at`, or null where the walk stops (padding, a bad id, a
 * size of 0 or one running past the end). ID3v2.4 sizes are synchsafe; a
 * tag written with plain 32-bit sizes instead (as iTunes did) is told by
 * the synchsafe size not leading to a frame while the plain one does.
 */
export function id3FrameAt(bytes: Uint8Array, at: number, end: number, major: number): Id3Frame | null {
  const header = headerLength(major);
  if (at + header > end) return null;
  const idLength = major === 2 ? 3 : 4;
  for (let i = 0; i < idLength; i += 1) if (!isFrameIdByte(bytes[at + i])) return null;
  let id = String.fromCharCode(...bytes.subarray(at, at + idLength));
  if (major === 2) id = V22_FRAMES[id] ?? id;
  const start = at + header;
  let size: number;
  if (major === 2) size = (bytes[at + 3] << 16) | (bytes[at + 4] << 8) | bytes[at + 5];
  else if (major === 3) size = bigEndian32(bytes, at + 4);
  else {
    size = synchsafe(bytes, at + 4);
    const plain = bigEndian32(bytes, at + 4);
    if (plain !== size && !frameCanStart(bytes, start + size, end, major) && frameCanStart(bytes, start + plain, end, major)) size = plain;
  }
  if (size <= 0 || start + size > end) return null;
  return { id, start, size, flags: major === 2 ? 0 : bytes[at + 9] };
}

// ID3v2.3 format flags.
const V23_COMPRESSED = 0x80;
const V23_ENCRYPTED = 0x40;
const V23_GROUPED = 0x20;
// ID3v2.4 format flags.
const V24_GROUPED = 0x40;
const V24_COMPRESSED = 0x08;
const V24_ENCRYPTED = 0x04;
const V24_UNSYNCHRONISED = 0x02;
const V24_DATA_LENGTH = 0x01;

/** The frame's data as the frame means it: grouping and length bytes skipped, unsynchronisation undone. Null for compressed or encrypted frames. */
function frameData(bytes: Uint8Array, frame: Id3Frame, major: number, tagUnsynchronised: boolean): Uint8Array | null {
  let data = bytes.subarray(frame.start, frame.start + frame.size);
  if (major === 3) {
    if (frame.flags & (V23_COMPRESSED | V23_ENCRYPTED)) return null;
    if (frame.flags & V23_GROUPED) data = data.subarray(1);
  } else if (major === 4) {
    if (frame.flags & (V24_COMPRESSED | V24_ENCRYPTED)) return null;
    if (frame.flags & V24_GROUPED) data = data.subarray(1);
    if (frame.flags & V24_DATA_LENGTH) data = data.subarray(4);
    if (frame.flags & V24_UNSYNCHRONISED || tagUnsynchronised) data = resynchronise(data);
  }
  return data;
}

function readApic(data: Uint8Array, audioName: string, v22: boolean): AudioArtwork | undefined {
  if (data.length < 1) return undefined;
  const encoding = data[0];
  let mimeType: string;
  let descStart: number;
  if (v22) {
    // ID3v2.2 PIC: a three-letter image format instead of a MIME type.
    if (data.length < 5) return undefined;
    const format = decodeLatin1(data.subarray(1, 4)).trim();
    if (format === "-->") return undefined;
    const lower = format.toLowerCase();
    mimeType = lower === "jpg" || lower === "" ? "image/jpeg" : `image/${lower}`;
    descStart = 5;
  } else {
    const mimeEnd = findTerminator(data, 1, 0);
    if (mimeEnd < 0) return undefined;
    const mime = decodeLatin1(data.subarray(1, mimeEnd)).trim();
    if (mime === "-->") return undefined; // a link to a picture elsewhere
    mimeType = mime || "image/jpeg";
    descStart = mimeEnd + 2; // the picture-type byte follows the MIME type
  }
  if (descStart > data.length) return undefined;
  const descEnd = findTerminator(data, descStart, encoding);
  if (descEnd < 0) return undefined;
  const imageStart = descEnd + terminatorWidth(encoding);
  if (imageStart >= data.length) return undefined;
  return { bytes: data.slice(imageStart), mimeType, fileName: artworkFileName(audioName, mimeType) };
}

// Descriptions of TXXX frames that hold unsynchronised lyrics, lower case.
const TXXX_LYRICS = new Set(["lyrics", "uslt", "unsyncedlyrics"]);

/** The ID3v2 tag at the start of the bytes; an empty result without one. */
export function parseId3(bytes: Uint8Array, audioName: string): AudioTags {
  const tags: AudioTags = {};
  const layout = id3Layout(bytes);
  if (!layout) return tags;
  const { major } = layout;
  let tag = bytes;
  let end = layout.end;
  let at = layout.first;
  if (layout.unsynchronised) {
    // The frames (and an extended header) are read from the resynchronised tag.
    const body = resynchronise(bytes.subarray(10, layout.end));
    tag = concat10(bytes, body);
    end = tag.length;
    const again = id3Layout(tag);
    at = again ? again.first : 10;
  }
  // In ID3v2.4 the header's flag says that every frame is unsynchronised.
  const everyFrameUnsynchronised = major === 4 && (bytes[5] & TAG_UNSYNCHRONISED) !== 0;
  for (let frame = id3FrameAt(tag, at, end, major); frame; frame = id3FrameAt(tag, at, end, major)) {
    at = frame.start + frame.size;
    const data = frameData(tag, frame, major, everyFrameUnsynchronised);
    if (!data) continue;
    switch (frame.id) {
      case "TIT2":
      case "TPE1":
      case "TALB":
      case "TCON": {
        if (data.length < 1) break;
        const field = frame.id === "TIT2" ? "title" : frame.id === "TPE1" ? "singer" : frame.id === "TALB" ? "album" : "genre";
        tags[field] = decodeTextValues(data[0], data.subarray(1));
        break;
      }
      case "USLT": {
        if (tags.lyrics !== undefined || data.length <= 4) break;
        const encoding = data[0];
        const descEnd = findTerminator(data, 4, encoding);
        const textStart = descEnd < 0 ? 4 : descEnd + terminatorWidth(encoding);
        const lyrics = normalizeLyrics(decodeText(encoding, data.subarray(Math.min(textStart, data.length))));
        if (lyrics) tags.lyrics = lyrics;
        break;
      }
      case "TXXX": {
        if (data.length < 1) break;
        const encoding = data[0];
        const descEnd = findTerminator(data, 1, encoding);
        if (descEnd < 0) break;
        const valueStart = descEnd + terminatorWidth(encoding);
        if (valueStart >= data.length) break;
        const description = decodeText(encoding, data.subarray(1, descEnd)).replace(/^\uFEFF/, "").toLowerCase();
        if (readReplayGain(description, decodeText(encoding, data.subarray(valueStart)).replace(/^\uFEFF/, ""), tags)) break;
        if (tags.lyrics !== undefined || !TXXX_LYRICS.has(description)) break;
        const lyrics = normalizeLyrics(decodeText(encoding, data.subarray(valueStart)));
        if (lyrics) tags.lyrics = lyrics;
        break;
      }
      case "APIC":
        if (!tags.artwork) {
          const artwork = readApic(data, audioName, major === 2);
          if (artwork) tags.artwork = artwork;
        }
        break;
      default:
        break;
    }
  }
  return tags;
}

/** The 10 header bytes of `head` followed by `body`. */
function concat10(head: Uint8Array, body: Uint8Array): Uint8Array {
  const out = new Uint8Array(10 + body.length);
  out.set(head.subarray(0, 10));
  out.set(body, 10);
  return out;
}

function isFlacAt(bytes: Uint8Array, at: number): boolean {
  return at + 4 <= bytes.length && bytes[at] === 0x66 && bytes[at + 1] === 0x4c && bytes[at + 2] === 0x61 && bytes[at + 3] === 0x43;
}

/**
 * Where "fLaC" is expected: behind an ID3v2 tag some taggers put in front
 * of the stream (and its footer, when the tag has one), else at 0.
 */
export function flacStart(bytes: Uint8Array): number {
  const tag = id3TagLength(bytes);
  if (tag === 0) return 0;
  return tag + (bytes[3] === 4 && bytes[5] & 0x10 ? 10 : 0);
}

/**
 * How many bytes from the start the FLAC metadata walk needs, given the
 * bytes read so far: the end of the last block when the walk finished, else
 * the end of the first block header or block that does not fit yet. 0 when
 * the bytes do not start a FLAC file.
 */
export function flacMetadataNeed(bytes: Uint8Array): number {
  if (bytes.length < 10 && isPrefixOf(bytes, [0x49, 0x44, 0x33])) return 10;
  const base = flacStart(bytes);
  if (bytes.length < base + 4) return base === 0 && !isPrefixOf(bytes, [0x66, 0x4c, 0x61, 0x43]) ? 0 : base + 4;
  if (!isFlacAt(bytes, base)) return 0;
  let at = base + 4;
  for (;;) {
    if (at + 4 > bytes.length) return at + 4;
    const last = (bytes[at] & 0x80) !== 0;
    const length = (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
    const next = at + 4 + length;
    if (next > bytes.length || last) return next;
    at = next;
  }
}

function isPrefixOf(bytes: Uint8Array, magic: number[]): boolean {
  for (let i = 0; i < bytes.length && i < magic.length; i += 1) if (bytes[i] !== magic[i]) return false;
  return true;
}

/**
 * The comments of a Vorbis comment block (as FLAC and Ogg store them) into
 * the fields; the values of METADATA_BLOCK_PICTURE comments go to
 * `pictures` when given.
 */
export function readVorbisComments(block: Uint8Array, tags: AudioTags, pictures?: string[]): void {
  // R128 gains count only where no ReplayGain value says otherwise.
  const r128: Partial<Record<GainField, number>> = {};
  readComments(block, tags, r128, pictures);
  if (r128.trackGain !== undefined) tags.trackGain ??= r128.trackGain;
  if (r128.albumGain !== undefined) tags.albumGain ??= r128.albumGain;
}

function readComments(block: Uint8Array, tags: AudioTags, r128: Partial<Record<GainField, number>>, pictures?: string[]): void {
  if (block.length < 8) return;
  const vendor = littleEndian32(block, 0);
  let at = 4 + vendor;
  if (at + 4 > block.length) return;
  const count = littleEndian32(block, at);
  at += 4;
  for (let i = 0; i < count; i += 1) {
    if (at + 4 > block.length) return;
    const length = littleEndian32(block, at);
    at += 4;
    if (at + length > block.length) return;
    const comment = utf8.decode(block.subarray(at, at + length));
    at += length;
    const equals = comment.indexOf("=");
    if (equals <= 0) continue;
    const name = comment.slice(0, equals).trim().toLowerCase();
    const value = comment.slice(equals + 1).trim();
    if (!value) continue;
    if (name === "title") tags.title ??= value;
    else if (name === "artist" || name === "albumartist") tags.singer ??= value;
    else if (name === "album") tags.album ??= value;
    else if (name === "genre") tags.genre ??= value;
    else if (name === "lyrics" || name === "unsyncedlyrics" || name === "syncedlyrics") tags.lyrics ??= normalizeLyrics(value);
    else if (name === "metadata_block_picture" && pictures) pictures.push(value);
    else if (name === "r128_track_gain") r128.trackGain ??= r128ToReplayGain(value);
    else if (name === "r128_album_gain") r128.albumGain ??= r128ToReplayGain(value);
    else readReplayGain(name, value, tags);
  }
}

/** The picture of a FLAC picture block (also the payload of an Ogg METADATA_BLOCK_PICTURE comment). */
export function readFlacPicture(block: Uint8Array, audioName: string): AudioArtwork | undefined {
  if (block.length < 32) return undefined;
  let at = 4;
  const mimeLength = bigEndian32(block, at);
  at += 4;
  if (mimeLength <= 0 || at + mimeLength + 20 > block.length) return undefined;
  const mimeType = decodeLatin1(block.subarray(at, at + mimeLength)).trim() || "image/jpeg";
  at += mimeLength;
  if (at + 4 > block.length) return undefined;
  const descLength = bigEndian32(block, at);
  at += 4 + descLength;
  if (at + 20 > block.length) return undefined;
  at += 16;
  const dataLength = bigEndian32(block, at);
  at += 4;
  if (dataLength <= 0 || at + dataLength > block.length) return undefined;
  return { bytes: block.slice(at, at + dataLength), mimeType, fileName: artworkFileName(audioName, mimeType) };
}

/**
 * The Vorbis comments and first picture of a FLAC file; empty when the bytes
 * are not one. An ID3v2 tag in front of the stream fills the fields the
 * comments leave empty.
 */
export function parseFlac(bytes: Uint8Array, audioName: string): AudioTags {
  const tags: AudioTags = {};
  const base = flacStart(bytes);
  if (!isFlacAt(bytes, base)) return tags;
  let at = base + 4;
  while (at + 4 <= bytes.length) {
    const last = (bytes[at] & 0x80) !== 0;
    const type = bytes[at] & 0x7f;
    const length = (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
    const start = at + 4;
    if (start + length > bytes.length) break;
    const block = bytes.subarray(start, start + length);
    if (type === 4) readVorbisComments(block, tags);
    else if (type === 6 && !tags.artwork) {
      const artwork = readFlacPicture(block, audioName);
      if (artwork) tags.artwork = artwork;
    }
    if (last) break;
    at = start + length;
  }
  if (base > 0) {
    const id3 = parseId3(bytes, audioName);
    for (const field of ["title", "singer", "album", "genre", "lyrics", "artwork", ...GAIN_FIELDS] as const) {
      if (tags[field] === undefined && id3[field] !== undefined) (tags as Record<string, unknown>)[field] = id3[field];
    }
  }
  return tags;
}

// --- durations from the file's own header -----------------------------------

const MP3_BITRATES: Record<string, number[]> = {
  // kbit/s by bitrate index, for MPEG-1 layers I, II, III and MPEG-2/2.5 layers I, II/III.
  "1-1": [0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448],
  "1-2": [0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384],
  "1-3": [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
  "2-1": [0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256],
  "2-2": [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
};
const MP3_RATES = [44100, 48000, 32000];

interface Mp3Frame {
  mpeg1: boolean;
  layer: number;
  bitrate: number;
  sampleRate: number;
  samples: number;
  length: number;
  mono: boolean;
}

function mp3FrameAt(bytes: Uint8Array, at: number): Mp3Frame | null {
  if (at + 4 > bytes.length || bytes[at] !== 0xff || (bytes[at + 1] & 0xe0) !== 0xe0) return null;
  const version = (bytes[at + 1] >> 3) & 3; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  const layer = 4 - ((bytes[at + 1] >> 1) & 3); // 1, 2 or 3
  const bitrateIndex = bytes[at + 2] >> 4;
  const rateIndex = (bytes[at + 2] >> 2) & 3;
  if (version === 1 || layer === 4 || bitrateIndex === 0 || bitrateIndex === 15 || rateIndex === 3) return null;
  const mpeg1 = version === 3;
  const table = mpeg1 ? `1-${layer}` : layer === 1 ? "2-1" : "2-2";
  const bitrate = MP3_BITRATES[table][bitrateIndex] * 1000;
  const sampleRate = MP3_RATES[rateIndex] / (version === 3 ? 1 : version === 2 ? 2 : 4);
  const padding = (bytes[at + 2] >> 1) & 1;
  const samples = layer === 1 ? 384 : layer === 3 && !mpeg1 ? 576 : 1152;
  const length = layer === 1 ? Math.floor((12 * bitrate) / sampleRate + padding) * 4 : Math.floor((samples / 8) * bitrate / sampleRate) + padding;
  const mono = bytes[at + 3] >> 6 === 3;
  return { mpeg1, layer, bitrate, sampleRate, samples, length, mono };
}

function tagAt(bytes: Uint8Array, at: number, text: string): boolean {
  if (at + text.length > bytes.length) return false;
  for (let i = 0; i < text.length; i += 1) if (bytes[at + i] !== text.charCodeAt(i)) return false;
  return true;
}

/** Bytes after an ID3 tag that hold the first audio frame and its VBR header. */
export const MP3_FRAME_WINDOW = 2048;

/**
 * The duration an MP3 file announces: the frame count of a Xing/Info or
 * VBRI header, else, when two frames in a row agree on the bit rate, the
 * constant bit rate over the audio bytes. Null when neither is reliable.
 */
export function mp3Duration(bytes: Uint8Array, fileSize: number): number | null {
  const start = id3TagLength(bytes);
  let at = start;
  const limit = Math.min(bytes.length, start + MP3_FRAME_WINDOW);
  while (at < limit && !mp3FrameAt(bytes, at)) at += 1;
  const first = mp3FrameAt(bytes, at);
  if (!first) return null;
  const side = first.mpeg1 ? (first.mono ? 17 : 32) : first.mono ? 9 : 17;
  const xing = at + 4 + side;
  if (tagAt(bytes, xing, "Xing") || tagAt(bytes, xing, "Info")) {
    if (xing + 12 > bytes.length || (bytes[xing + 7] & 1) === 0) return null;
    const frames = bigEndian32(bytes, xing + 8);
    return frames > 0 ? (frames * first.samples) / first.sampleRate : null;
  }
  const vbri = at + 4 + 32;
  if (tagAt(bytes, vbri, "VBRI")) {
    if (vbri + 18 > bytes.length) return null;
    const frames = bigEndian32(bytes, vbri + 14);
    return frames > 0 ? (frames * first.samples) / first.sampleRate : null;
  }
  const second = mp3FrameAt(bytes, at + first.length);
  if (!second || second.bitrate !== first.bitrate || second.sampleRate !== first.sampleRate) return null;
  const audioBytes = fileSize - at;
  return audioBytes > 0 ? (audioBytes * 8) / first.bitrate : null;
}

/** Total samples over the sample rate of a FLAC file's STREAMINFO block; null when unknown. */
export function flacDuration(bytes: Uint8Array): number | null {
  const base = flacStart(bytes);
  if (!isFlacAt(bytes, base) || bytes.length < base + 8 + 34 || (bytes[base + 4] & 0x7f) !== 0) return null;
  const info = base + 8;
  const rate = (bytes[info + 10] << 12) | (bytes[info + 11] << 4) | (bytes[info + 12] >> 4);
  const samples = (bytes[info + 13] & 0x0f) * 2 ** 32 + bigEndian32(bytes, info + 14);
  return rate > 0 && samples > 0 ? samples / rate : null;
}

// --- reading only the tag ----------------------------------------------------

/** The most a tag read takes from the start of a file (16 MiB). */
export const HEAD_LIMIT = 16 * 1024 * 1024;
const FIRST_READ = 4096;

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


/** Reads up to `count` bytes of a file from `offset`; fewer at its end. */
export type RangeReader = (offset: number, count: number) => Promise<Uint8Array>;

// ID3 frames whose data the parser reads; pictures and everything else are skipped.
const TEXT_FRAMES = new Set(["TIT2", "TPE1", "TALB", "TCON", "USLT", "TXXX"]);

/**
 * The bytes `readTagBytes` gives, with the data of pictures and of frames
 * and blocks nobody reads left out (zero): same length, and the same bytes
 * wherever the parsers and the duration look, except the pictures. Parsing
 * them gives every field but the artwork, for a few kilobytes where a cover
 * takes tens. The file's end is where a read first comes back short.
 */
export async function readTagBytesSkippingPictures(format: string, read: RangeReader, limit = HEAD_LIMIT): Promise<Uint8Array> {
  let end = Number.POSITIVE_INFINITY;
  let buffer = new Uint8Array(0);
  /** Present ranges, sorted and disjoint. */
  const present: [number, number][] = [];
  const grow = (size: number) => {
    if (size <= buffer.length) return;
    const next = new Uint8Array(Math.max(size, Math.min(limit, buffer.length * 2)));
    next.set(buffer);
    buffer = next;
  };
  const firstMissing = (from: number, to: number): number => {
    let at = from;
    for (const [a, b] of present) {
      if (b <= at) continue;
      if (a > at) break;
      at = b;
      if (at >= to) break;
    }
    return at;
  };
  const mark = (from: number, to: number) => {
    present.push([from, to]);
    present.sort((x, y) => x[0] - y[0]);
    const merged: [number, number][] = [];
    for (const range of present) {
      const last = merged[merged.length - 1];
      if (last && range[0] <= last[1]) last[1] = Math.max(last[1], range[1]);
      else merged.push([range[0], range[1]]);
    }
    present.splice(0, present.length, ...merged);
  };
  /** Makes bytes [from, to) present (as far as the file has them), reading ahead up to `ahead`. */
  const ensure = async (from: number, to: number, ahead = to) => {
    const cap = Math.min(limit, end);
    const stop = Math.min(to, cap);
    const start = firstMissing(from, stop);
    if (start >= stop) return;
    const until = Math.max(stop, Math.min(ahead, cap));
    const got = await read(start, until - start);
    grow(start + got.length);
    buffer.set(got, start);
    if (got.length < until - start) end = Math.min(end, start + got.length);
    if (got.length > 0) mark(start, start + got.length);
  };
  const result = (length: number) => {
    grow(length);
    return buffer.slice(0, Math.min(length, end));
  };

  const requested = Math.min(FIRST_READ, limit);
  await ensure(0, requested);
  let length = Math.min(requested, end);
  if (format === "flac") {
    let asked = requested;
    let base = 0;
    for (;;) {
      if (length < asked) break; // the file ended
      base = flacStart(result(length));
      // An ID3 tag in front is read whole; then the block headers up to
      // what is read, as the walk of the metadata needs them.
      if (base > 0) await ensure(0, Math.min(base + 4, length), base + FIRST_READ);
      for (let at = base + 4; at + 4 <= length; ) {
        await ensure(at, at + 4, at + FIRST_READ);
        const next = at + 4 + ((buffer[at + 1] << 16) | (buffer[at + 2] << 8) | buffer[at + 3]);
        if (next > length || (buffer[at] & 0x80) !== 0) break;
        at = next;
      }
      const need = flacMetadataNeed(result(length));
      if (need <= length || length >= limit) break;
      asked = Math.min(limit, need + FIRST_READ);
      length = Math.min(asked, end);
    }
    // The blocks the parsers read: stream information and comments.
    for (let at = base + 4; at + 4 <= length; ) {
      await ensure(at, at + 4, at + FIRST_READ);
      const type = buffer[at] & 0x7f;
      const start = at + 4;
      const next = start + ((buffer[at + 1] << 16) | (buffer[at + 2] << 8) | buffer[at + 3]);
      if (next > length) break;
      if (type === 0 || type === 4) await ensure(start, next);
      if ((buffer[at] & 0x80) !== 0) break;
      at = next;
    }
    return result(length);
  }
  const tag = id3TagLength(result(length));
  if (tag + MP3_FRAME_WINDOW > length && length >= requested) length = Math.min(tag + MP3_FRAME_WINDOW, limit, end);
  if (tag === 0) return result(length);
  const layout = id3Layout(result(length));
  if (!layout || layout.unsynchronised) {
    // Frames of a tag unsynchronised as a whole are found only in the resynchronised bytes.
    await ensure(0, length);
    return result(length);
  }
  const { major } = layout;
  const tagEnd = Math.min(tag, length);
  await ensure(0, layout.first, layout.first + FIRST_READ);
  const header = major === 2 ? 6 : 10;
  for (let at = layout.first; at + header <= tagEnd; ) {
    await ensure(at, at + header, at + FIRST_READ);
    // Where the size read either way would lead, for telling synchsafe from plain sizes.
    if (major === 4) {
      for (const size of [synchsafe(buffer, at + 4), bigEndian32(buffer, at + 4)]) {
        const next = at + header + size;
        if (next < tagEnd) await ensure(next, Math.min(next + header, tagEnd));
      }
    }
    const frame = id3FrameAt(buffer.subarray(0, tagEnd), at, tagEnd, major);
    if (!frame) break;
    if (TEXT_FRAMES.has(frame.id)) await ensure(frame.start, frame.start + frame.size, frame.start + frame.size + FIRST_READ);
    at = frame.start + frame.size;
  }
  // The first audio frame behind the tag, for the duration.
  await ensure(tagEnd, length);
  return result(length);
}
