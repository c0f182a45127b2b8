import fc from "fast-check";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeHost, type FakeHost } from "./fake-host";
import {
  apicFrame,
  ascii,
  concat,
  flac,
  flacBlock,
  flacPicture,
  frame,
  id3,
  streamInfo,
  textFrame,
  txxxFrame,
  usltFrame,
  utf16le,
  vorbisComments,
} from "./tag-fixtures";
import { parseFlac, parseId3, readTagBytesSkippingPictures, type AudioTags } from "./tag-parse";
import { artworkToFile, clearParseCache, HEAD_LIMIT, lyricsToBytes, parseTags, readAudioTags, readTagBytes } from "./tag-reader";

const JPEG = Uint8Array.from([0xff, 0xd8, 0xff, 0xe0, 1, 2, 3, 0xff, 0xd9]);

function withoutArtwork(tags: AudioTags) {
  const { artwork: _artwork, ...rest } = tags;
  return rest;
}

/** Every field but the artwork, read while skipping the pictures, and how many bytes that read. */
async function withoutPictures(file: Uint8Array, format: string, counted?: { bytes: number }) {
  const bytes = await readTagBytesSkippingPictures(
    format,
    async (offset, count) => {
      const piece = file.subarray(offset, offset + count);
      if (counted) counted.bytes += piece.length;
      return piece;
    },
  );
  return withoutArtwork(parseTags(format, bytes, "x", file.length));
}

function textOnly(tags: AudioTags) {
  const { artwork, ...rest } = tags;
  return { ...rest, artwork: artwork ? { mimeType: artwork.mimeType, fileName: artwork.fileName, bytes: Array.from(artwork.bytes) } : undefined };
}

describe("ID3v2 reader", () => {
  const title200 = "t".repeat(199); // 1 encoding byte + 199 = 200-byte frame
  it.each<[string, Uint8Array, AudioTags]>([
    ["no tag at all", concat([0xff, 0xfb, 0x90, 0x00], new Uint8Array(100)), {}],
    ["only an ID3v1 tag at the end", concat(new Uint8Array(200), ascii("TAG"), ascii("Title".padEnd(125, "\0"))), {}],
    ["v2.3: a 200-byte frame sized 00 00 00 C8", id3([textFrame("TIT2", title200, 3), textFrame("TPE1", "歌手", 3)], 3), { title: title200, singer: "歌手" }],
    ["v2.4: a 200-byte frame sized 00 00 01 48", id3([textFrame("TIT2", title200, 4), textFrame("TPE1", "歌手", 4)], 4), { title: title200, singer: "歌手" }],
    ["the second TIT2 wins", id3([textFrame("TIT2", "一"), textFrame("TIT2", "二")]), { title: "二" }],
    ["USLT before TXXX lyrics: USLT wins", id3([usltFrame("甲\r\n乙"), txxxFrame("LYRICS", "丙")]), { lyrics: "甲\n乙" }],
    ["TXXX lyrics before USLT: TXXX wins", id3([txxxFrame("Lyrics", "丙\r丁"), usltFrame("甲")]), { lyrics: "丙\n丁" }],
    ["TXXX with another description is ignored", id3([txxxFrame("comment", "x"), usltFrame("甲")]), { lyrics: "甲" }],
    ["USLT of 4 bytes gives none", id3([frame("USLT", Uint8Array.from([3, 0x63, 0x68, 0x69])), usltFrame("后")]), { lyrics: "后" }],
    ["USLT without a descriptor terminator starts at offset 4", id3([frame("USLT", concat([3], ascii("engLyric")))]), { lyrics: "Lyric" }],
    [
      "encodings 0 (as Windows-1252), 1 (UTF-16 with BOM), 2 (UTF-16 BE), 3",
      id3([textFrame("TIT2", "Caf\u00e9", 3, 0), frame("TPE1", concat([0], [0x80, 0x41])), textFrame("TALB", "专辑", 3, 1), textFrame("TCON", "流行", 3, 2)]),
      { title: "Café", singer: "€A", album: "专辑", genre: "流行" },
    ],
    ["UTF-16 without a BOM is little-endian", id3([frame("TIT2", concat([1], utf16le("歌", false)))]), { title: "歌" }],
    ["NULs are removed and text trimmed", id3([frame("TIT2", concat([3], ascii(" a\0b \0")))]), { title: "ab" }],
    ["padding stops the walk", id3([textFrame("TIT2", "一")], 3, 64), { title: "一" }],
    ["a frame running past the tag stops the walk", concat(id3([textFrame("TIT2", "一")]).subarray(0, 14)), {}],
    ["a numeric genre stays as stored", id3([textFrame("TCON", "(13)")]), { genre: "(13)" }],
  ])("%s", (_name, bytes, expected) => {
    expect(parseId3(bytes, "a.mp3")).toEqual(expected);
  });

  it.each([
    ["image/png", "Singer - Song-cover.png"],
    ["image/webp", "Singer - Song-cover.webp"],
    ["", "Singer - Song-cover.jpg"],
  ])("APIC %j names the artwork by the audio file", (mime, fileName) => {
    const tags = parseId3(id3([apicFrame(mime, JPEG, "封面"), apicFrame("image/png", Uint8Array.from([1]))]), "/m/Singer - Song.mp3");
    expect(tags.artwork).toEqual({ bytes: JPEG, mimeType: mime || "image/jpeg", fileName });
  });

  it.each([
    ["no MIME terminator", frame("APIC", concat([0], ascii("image/jpeg")))],
    ["no description terminator", frame("APIC", concat([0], ascii("image/jpeg"), [0, 3], ascii("desc")))],
    ["nothing after the description", frame("APIC", concat([0], ascii("image/jpeg"), [0, 3, 0]))],
  ])("APIC with %s gives no artwork", (_name, apic) => {
    expect(parseId3(id3([apic]), "a.mp3").artwork).toBeUndefined();
  });
});

describe("FLAC reader", () => {
  it.each<[string, Uint8Array, AudioTags]>([
    ["not FLAC", ascii("OggS0000"), {}],
    [
      "first value per field; artist or albumartist, whichever comes first",
      flac([flacBlock(0, streamInfo()), flacBlock(4, vorbisComments(["ALBUMARTIST=团", "ARTIST=人", "TITLE= 歌 ", "title=二", "=x", "noequals", "GENRE=", "genre=摇滚", "ALBUM=辑", "UNSYNCEDLYRICS=a\r\nb"]), true)]),
      { singer: "团", title: "歌", genre: "摇滚", album: "辑", lyrics: "a\nb" },
    ],
    ["a comment length past the block stops the comments", flac([flacBlock(4, concat(vorbisComments(["TITLE=歌"]).subarray(0, 19), [0xff, 0, 0, 0]), true)]), {}],
    [
      "a picture block larger than the bytes read ends the walk",
      flac([flacBlock(6, flacPicture("image/jpeg", JPEG)).subarray(0, 30), flacBlock(4, vorbisComments(["TITLE=x"]))]),
      {},
    ],
    ["the last-block flag ends the walk", flac([flacBlock(4, vorbisComments(["TITLE=一"]), true), flacBlock(4, vorbisComments(["ALBUM=二"]))]), { title: "一" }],
  ])("%s", (_name, bytes, expected) => {
    expect(parseFlac(bytes, "a.flac")).toEqual(expected);
  });

  it("takes the first picture block", () => {
    const bytes = flac([flacBlock(6, flacPicture("image/png", JPEG)), flacBlock(6, flacPicture("image/jpeg", Uint8Array.from([9])), true)]);
    expect(parseFlac(bytes, "/x/track01.flac").artwork).toEqual({ bytes: JPEG, mimeType: "image/png", fileName: "track01-cover.png" });
  });
});

describe("helpers", () => {
  it("lyricsToBytes normalises and gives null for blank text", () => {
    expect(lyricsToBytes("\uFEFF a\r\nb ")).toEqual(new TextEncoder().encode("a\nb"));
    expect(lyricsToBytes(" \r\n")).toBeNull();
  });
  it("artworkToFile falls back to cover.jpg and image/jpeg", () => {
    const file = artworkToFile({ bytes: JPEG, mimeType: "", fileName: "" });
    expect([file?.name, file?.type, file?.size]).toEqual(["cover.jpg", "image/jpeg", JPEG.length]);
    expect(artworkToFile({ bytes: new Uint8Array(0), mimeType: "image/png", fileName: "x.png" })).toBeNull();
  });
});

describe("readAudioTags through the host", () => {
  let host: FakeHost;
  beforeEach(() => {
    host = installFakeHost();
    clearParseCache();
  });
  afterEach(() => host.remove());

  const entry = (path: string, fileFormat = "mp3", fileSize = 100) => ({ path, fileName: path.split("/").pop() ?? "", fileSize, modifiedAt: 5, fileFormat });

  it("reads only the tag of a 5 MB tag-less file and nothing of other formats", async () => {
    host.files.set("/m/plain.mp3", new Uint8Array(5 * 1024 * 1024));
    host.files.set("/m/song.ogg", new Uint8Array(10));
    expect(await readAudioTags(entry("/m/plain.mp3"))).toEqual({});
    expect(host.bytesRead).toBeLessThanOrEqual(4096);
    expect(await readAudioTags(entry("/m/song.ogg", "ogg"))).toBeNull();
    expect(await readAudioTags(entry("/m/song.ogg", ""))).toBeNull();
    expect(host.bytesRead).toBeLessThanOrEqual(4096);
  });

  it("reads an MP3 tag and FLAC blocks exactly, not the audio behind them", async () => {
    const cover = new Uint8Array(60 * 1024).fill(7);
    const tag = id3([textFrame("TIT2", "歌"), apicFrame("image/jpeg", cover)]);
    host.files.set("/m/a.mp3", concat(tag, new Uint8Array(3 * 1024 * 1024)));
    const flacMeta = flac([flacBlock(0, streamInfo()), flacBlock(6, flacPicture("image/jpeg", cover)), flacBlock(4, vorbisComments(["TITLE=曲"]), true)]);
    host.files.set("/m/b.flac", concat(flacMeta, new Uint8Array(3 * 1024 * 1024)));
    expect((await readAudioTags(entry("/m/a.mp3")))?.title).toBe("歌");
    expect(host.bytesRead).toBeLessThanOrEqual(4096 + tag.length + 2048);
    host.bytesRead = 0;
    expect((await readAudioTags(entry("/m/b.flac", "FLAC")))?.title).toBe("曲");
    expect(host.bytesRead).toBeLessThanOrEqual(4096 + flacMeta.length + 4096);
  });

  it("parses an unchanged file once, again after 300 others or when it changes", async () => {
    host.files.set("/m/a.mp3", id3([textFrame("TIT2", "歌")]));
    await readAudioTags(entry("/m/a.mp3"));
    const reads = () => host.reads.filter((path) => path === "/m/a.mp3").length;
    await readAudioTags(entry("/m/a.mp3"));
    expect(reads()).toBe(1);
    await readAudioTags(entry("/m/a.mp3", "mp3", 101));
    expect(reads()).toBe(2);
    for (let i = 0; i < 300; i += 1) {
      host.files.set(`/m/${i}.mp3`, new Uint8Array(10));
      await readAudioTags(entry(`/m/${i}.mp3`));
    }
    await readAudioTags(entry("/m/a.mp3"));
    expect(reads()).toBe(3);
  });

  it("rejects for a file that disappeared", async () => {
    await expect(readAudioTags(entry("/m/gone.mp3"))).rejects.toBeDefined();
  });
});

describe("untrusted bytes", () => {
  const seeds = [
    id3([textFrame("TIT2", "歌"), usltFrame("词"), txxxFrame("lyrics", "x"), apicFrame("image/png", JPEG)], 3),
    id3([textFrame("TIT2", "歌", 4, 1), apicFrame("image/jpeg", JPEG, "d", 4)], 4),
    flac([flacBlock(0, streamInfo()), flacBlock(4, vorbisComments(["TITLE=a", "ARTIST=b"])), flacBlock(6, flacPicture("image/jpeg", JPEG), true)]),
  ];

  function check(bytes: Uint8Array) {
    for (const format of ["mp3", "flac"]) {
      const duration = parseTags(format, bytes, "x.mp3", bytes.length).duration;
      if (duration !== undefined) expect(Number.isFinite(duration) && duration > 0).toBe(true);
    }
    for (const parse of [parseId3, parseFlac]) {
      const tags = parse(bytes, "x.mp3");
      if (tags.artwork) expect(tags.artwork.bytes.length).toBeLessThanOrEqual(bytes.length);
      for (const text of [tags.title, tags.singer, tags.album, tags.genre, tags.lyrics]) {
        if (text !== undefined) expect(text.length).toBeLessThanOrEqual(bytes.length);
      }
    }
  }

  it("truncated, mutated and random bytes never throw and stay within the input", () => {
    const mutated = fc
      .tuple(fc.constantFrom(...seeds), fc.array(fc.tuple(fc.nat(), fc.integer({ min: 0, max: 255 })), { maxLength: 12 }), fc.nat())
      .map(([seed, edits, cut]) => {
        const bytes = seed.slice(0, 4 + (cut % seed.length));
        for (const [at, value] of edits) bytes[at % bytes.length] = value;
        return bytes;
      });
    const random = fc.uint8Array({ maxLength: 300 }).map((tail) => concat(ascii(tail.length % 2 ? "ID3" : "fLaC"), tail));
    fc.assert(fc.property(fc.oneof(mutated, random, fc.uint8Array({ maxLength: 64 })), (bytes) => check(bytes)), { numRuns: 1500 });
  });

  it("reading only the tag gives what parsing the whole 16 MiB head gives", async () => {
    await fc.assert(
      fc.asyncProperty(fc.constantFrom(...seeds), fc.array(fc.tuple(fc.nat(), fc.integer({ min: 0, max: 255 })), { maxLength: 6 }), fc.nat({ max: 5000 }), async (seed, edits, tail) => {
        const file = concat(seed, new Uint8Array(tail).fill(0x55));
        for (const [at, value] of edits) file[at % file.length] = value;
        const format = file[0] === 0x66 ? "flac" : "mp3";
        const read = async (count: number) => file.subarray(0, count);
        const exact = await readTagBytes(format, read);
        const whole = file.subarray(0, HEAD_LIMIT);
        const parse = format === "flac" ? parseFlac : parseId3;
        expect(textOnly(parse(exact, "x"))).toEqual(textOnly(parse(whole, "x")));
        expect(await withoutPictures(file, format)).toEqual(withoutArtwork(parseTags(format, exact, "x", file.length)));
      }),
      { numRuns: 400 },
    );
  });
});

describe("generated collection", () => {
  it("reading only each file's tag gives what parsing its 16 MiB head gives", async () => {
    const { execFileSync } = await import("node:child_process");
    const { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } = await import("node:fs");
    const { join } = await import("node:path");
    const { tmpdir } = await import("node:os");
    const dir = mkdtempSync(join(tmpdir(), "local-collection-"));
    try {
      execFileSync(process.execPath, [join(__dirname, "../../scripts/gen-local-collection.mjs"), dir, "48"]);
      const files: string[] = [];
      const walkDir = (at: string) => {
        for (const name of readdirSync(at)) {
          const path = join(at, name);
          if (statSync(path).isDirectory()) walkDir(path);
          else if (/\.(mp3|flac)$/.test(name)) files.push(path);
        }
      };
      walkDir(dir);
      expect(files.length).toBe(48);
      let withArtwork = 0;
      for (const path of files) {
        const file = new Uint8Array(readFileSync(path));
        const format = path.endsWith(".flac") ? "flac" : "mp3";
        const exact = await readTagBytes(format, async (count) => file.subarray(0, count));
        const parse = format === "flac" ? parseFlac : parseId3;
        const tags = parse(exact, path);
        expect(textOnly(tags)).toEqual(textOnly(parse(file.subarray(0, HEAD_LIMIT), path)));
        if (tags.artwork) withArtwork += 1;
        // Skipping the pictures gives every other field, durations included, reading a few kilobytes.
        const counted = { bytes: 0 };
        expect(await withoutPictures(file, format, counted)).toEqual(withoutArtwork(parseTags(format, exact, path, file.length)));
        expect(counted.bytes).toBeLessThanOrEqual(exact.length - (tags.artwork?.bytes.length ?? 0) + 8192);
        if (tags.artwork) expect(counted.bytes).toBeLessThan(exact.length / 2);
      }
      expect(withArtwork).toBe(24);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }, 60_000);
});

describe("durations from the file's header", () => {
  const cbrFrame = () => concat([0xff, 0xfb, 0x90, 0x64], new Uint8Array(413)); // 128 kbit/s, 44.1 kHz, 417 bytes
  const frames = (count: number) => concat(...Array.from({ length: count }, cbrFrame));
  function vbrHeader(kind: "Xing" | "Info" | "VBRI", count: number): Uint8Array {
    const first = cbrFrame();
    const at = kind === "VBRI" ? 36 : 36; // MPEG-1 stereo: 4 + 32 bytes of side information
    first.set(ascii(kind), at);
    if (kind === "VBRI") first.set([0, 0, 0, 0, 0, 0, 0, 0, 0, 0, (count >>> 24) & 0xff, (count >> 16) & 0xff, (count >> 8) & 0xff, count & 0xff], at + 4);
    else first.set([0, 0, 0, 1, (count >>> 24) & 0xff, (count >> 16) & 0xff, (count >> 8) & 0xff, count & 0xff], at + 4);
    return first;
  }
  const tag = id3([textFrame("TIT2", "歌")], 3, 32);

  it.each<[string, Uint8Array, number | undefined]>([
    ["Xing frame count", concat(tag, vbrHeader("Xing", 1000), frames(3)), (1000 * 1152) / 44100],
    ["Info frame count", concat(vbrHeader("Info", 500), frames(3)), (500 * 1152) / 44100],
    ["VBRI frame count", concat(tag, vbrHeader("VBRI", 250), frames(3)), (250 * 1152) / 44100],
    ["constant bit rate over the audio bytes", concat(tag, frames(40)), (40 * 417 * 8) / 128000],
    ["one lone frame is not trusted", concat(tag, cbrFrame()), undefined],
    ["garbage after the tag", concat(tag, new Uint8Array(900).fill(0x42)), undefined],
    ["FLAC STREAMINFO", flac([flacBlock(0, streamInfo(48000, 48000 * 61)), flacBlock(4, vorbisComments([]), true)]), 61],
  ])("%s", async (_name, file, expected) => {
    const format = file[0] === 0x66 ? "flac" : "mp3";
    const bytes = await readTagBytes(format, async (count) => file.subarray(0, count));
    const duration = parseTags(format, bytes, "x", file.length).duration;
    if (expected === undefined) expect(duration).toBeUndefined();
    else expect(duration).toBeCloseTo(expected, 6);
  });
});
