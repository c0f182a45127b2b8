// Builders of small ID3v2, FLAC, MP4 and Ogg byte strings for the tests.

export function concat(...parts: (Uint8Array | number[])[]): Uint8Array {
  const total = parts.reduce((sum, part) => sum + part.length, 0);
  const out = new Uint8Array(total);
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

export const ascii = (text: string): Uint8Array => Uint8Array.from(text, (c) => c.charCodeAt(0));
export const utf8 = (text: string): Uint8Array => new TextEncoder().encode(text);

export function utf16le(text: string, bom = true): Uint8Array {
  const out: number[] = bom ? [0xff, 0xfe] : [];
  for (let i = 0; i < text.length; i += 1) out.push(text.charCodeAt(i) & 0xff, text.charCodeAt(i) >> 8);
  return Uint8Array.from(out);
}

export function utf16be(text: string): Uint8Array {
  const out: number[] = [];
  for (let i = 0; i < text.length; i += 1) out.push(text.charCodeAt(i) >> 8, text.charCodeAt(i) & 0xff);
  return Uint8Array.from(out);
}

function synchsafe(n: number): number[] {
  return [(n >> 21) & 0x7f, (n >> 14) & 0x7f, (n >> 7) & 0x7f, n & 0x7f];
}

function be32(n: number): number[] {
  return [(n >>> 24) & 0xff, (n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff];
}

function le32(n: number): number[] {
  return [n & 0xff, (n >> 8) & 0xff, (n >> 16) & 0xff, (n >>> 24) & 0xff];
}

export function frame(id: string, data: Uint8Array, major = 3): Uint8Array {
  return concat(ascii(id), major === 4 ? synchsafe(data.length) : be32(data.length), [0, 0], data);
}

/** A text frame with encoding byte 3 (UTF-8) unless given. */
export function textFrame(id: string, text: string, major = 3, encoding = 3): Uint8Array {
  const body = encoding === 1 ? utf16le(text) : encoding === 2 ? utf16be(text) : encoding === 0 ? ascii(text) : utf8(text);
  return frame(id, concat([encoding], body), major);
}

export function id3(frames: Uint8Array[], major = 3, padding = 0): Uint8Array {
  const body = concat(...frames, new Uint8Array(padding));
  return concat(ascii("ID3"), [major, 0, 0], synchsafe(body.length), body);
}

export function usltFrame(text: string, descriptor = "", major = 3): Uint8Array {
  return frame("USLT", concat([3], ascii("chi"), utf8(descriptor), [0], utf8(text)), major);
}

export function txxxFrame(description: string, value: string, major = 3): Uint8Array {
  return frame("TXXX", concat([3], utf8(description), [0], utf8(value)), major);
}

export function apicFrame(mime: string, image: Uint8Array, description = "", major = 3): Uint8Array {
  return frame("APIC", concat([0], ascii(mime), [0, 3], ascii(description), [0], image), major);
}

export function flacBlock(type: number, data: Uint8Array, last = false): Uint8Array {
  return concat([(last ? 0x80 : 0) | type, (data.length >> 16) & 0xff, (data.length >> 8) & 0xff, data.length & 0xff], data);
}

export function streamInfo(sampleRate = 44100, totalSamples = 44100 * 180): Uint8Array {
  const out = new Uint8Array(34);
  out.set([0x10, 0x00, 0x10, 0x00], 0);
  // 20 bits sample rate, 3 bits channels-1, 5 bits bits-per-sample-1, 36 bits total samples.
  out[10] = (sampleRate >> 12) & 0xff;
  out[11] = (sampleRate >> 4) & 0xff;
  out[12] = ((sampleRate & 0x0f) << 4) | (1 << 1) | 0;
  out[13] = (15 << 4) | Math.floor(totalSamples / 2 ** 32) & 0x0f;
  out.set(be32(totalSamples >>> 0), 14);
  return out;
}

export function vorbisComments(comments: string[], vendor = "sonwick"): Uint8Array {
  const parts: (Uint8Array | number[])[] = [le32(utf8(vendor).length), utf8(vendor), le32(comments.length)];
  for (const comment of comments) parts.push(le32(utf8(comment).length), utf8(comment));
  return concat(...parts);
}

export function flacPicture(mime: string, image: Uint8Array, description = ""): Uint8Array {
  return concat(be32(3), be32(mime.length), ascii(mime), be32(description.length), ascii(description), be32(1), be32(1), be32(24), be32(0), be32(image.length), image);
}

export function flac(blocks: Uint8Array[]): Uint8Array {
  return concat(ascii("fLaC"), ...blocks);
}

/** Inserts a zero after every 0xFF that is followed by 0xE0 or more or by a zero, and after a final 0xFF. */
export function unsynchronise(bytes: Uint8Array): Uint8Array {
  const out: number[] = [];
  for (let i = 0; i < bytes.length; i += 1) {
    out.push(bytes[i]);
    if (bytes[i] === 0xff && (i + 1 === bytes.length || bytes[i + 1] >= 0xe0 || bytes[i + 1] === 0)) out.push(0);
  }
  return Uint8Array.from(out);
}

/** An ID3v2.4 frame with format flags; with the data length indicator the stored data is preceded by the real length. */
export function frame24(id: string, data: Uint8Array, options: { unsynchronised?: boolean; dataLength?: boolean } = {}): Uint8Array {
  const stored = options.unsynchronised ? unsynchronise(data) : data;
  const body = options.dataLength ? concat(synchsafe(data.length), stored) : stored;
  const flags = (options.unsynchronised ? 0x02 : 0) | (options.dataLength ? 0x01 : 0);
  return concat(ascii(id), synchsafe(body.length), [0, flags], body);
}

/** An ID3v2.4 frame sized as a plain 32-bit number (as iTunes wrote them). */
export function plainSizedFrame(id: string, data: Uint8Array): Uint8Array {
  return concat(ascii(id), be32(data.length), [0, 0], data);
}

/** An ID3v2.2 frame: a three-letter id and a 24-bit size. */
export function frame22(id: string, data: Uint8Array): Uint8Array {
  return concat(ascii(id), [(data.length >> 16) & 0xff, (data.length >> 8) & 0xff, data.length & 0xff], data);
}

/** An ID3v2 tag with header flags, an optional extended header and, for flag 0x80, the body unsynchronised as a whole. */
export function id3With(frames: Uint8Array[], major: number, options: { flags?: number; extended?: Uint8Array } = {}): Uint8Array {
  const flags = (options.flags ?? 0) | (options.extended ? 0x40 : 0);
  let body = concat(...(options.extended ? [options.extended] : []), ...frames);
  if (flags & 0x80 && major < 4) body = unsynchronise(body);
  return concat(ascii("ID3"), [major, 0, flags], synchsafe(body.length), body);
}

/** An extended header: v2.3 counts its size without the size field, v2.4 with it (synchsafe). */
export function extendedHeader(major: number): Uint8Array {
  return major === 4 ? concat(synchsafe(6), [1, 0]) : concat(be32(6), [0, 0], be32(0));
}

/** Ogg pages carrying the packets one after another, at most `segmentsPerPage` lacing values a page; the last page has `granule`. */
export function oggStream(packets: Uint8Array[], granule: number, segmentsPerPage = 255, serial = 7): Uint8Array {
  const lacing: number[] = [];
  for (const packet of packets) {
    let left = packet.length;
    while (left >= 255) {
      lacing.push(255);
      left -= 255;
    }
    lacing.push(left);
  }
  const data = concat(...packets);
  const pages: Uint8Array[] = [];
  let at = 0;
  for (let first = 0, sequence = 0; first < lacing.length; first += segmentsPerPage, sequence += 1) {
    const segments = lacing.slice(first, first + segmentsPerPage);
    const size = segments.reduce((sum, length) => sum + length, 0);
    const last = first + segmentsPerPage >= lacing.length;
    const position = last ? granule : 0;
    pages.push(concat(ascii("OggS"), [0, sequence === 0 ? 2 : 0], le32(position % 2 ** 32), le32(Math.floor(position / 2 ** 32)), le32(serial), le32(sequence), [0, 0, 0, 0], [segments.length], segments, data.subarray(at, at + size)));
    at += size;
  }
  return concat(...pages);
}

export function vorbisIdentification(rate: number): Uint8Array {
  return concat([1], ascii("vorbis"), le32(0), [2], le32(rate), le32(0), le32(128000), le32(0), [0xb8, 1]);
}

export function opusHead(preSkip: number): Uint8Array {
  return concat(ascii("OpusHead"), [1, 2, preSkip & 0xff, preSkip >> 8], le32(48000), [0, 0, 0]);
}

/** An MP4 box; `large` writes the 64-bit size form. */
export function box(type: string, ...content: (Uint8Array | number[])[]): Uint8Array {
  const body = concat(...content);
  return concat(be32(body.length + 8), ascii(type), body);
}

export function largeBox(type: string, ...content: (Uint8Array | number[])[]): Uint8Array {
  const body = concat(...content);
  return concat(be32(1), ascii(type), be32(0), be32(body.length + 16), body);
}

/** An ilst item with one "data" box per value; kind 1 is UTF-8 text, 13 JPEG, 14 PNG. */
export function ilstItem(type: string, kind: number, ...values: Uint8Array[]): Uint8Array {
  return box(type, ...values.map((value) => box("data", be32(kind), be32(0), value)));
}

/** An "mvhd" or "mdhd" box of version 0. */
export function durationBox(type: "mvhd" | "mdhd", scale: number, duration: number): Uint8Array {
  return box(type, be32(0), be32(0), be32(0), be32(scale), be32(duration), new Uint8Array(type === "mvhd" ? 80 : 4));
}

export function soundTrack(scale: number, duration: number): Uint8Array {
  return box("trak", box("mdia", durationBox("mdhd", scale, duration), box("hdlr", be32(0), be32(0), ascii("soun"), new Uint8Array(13))));
}
