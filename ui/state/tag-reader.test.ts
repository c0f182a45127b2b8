import fc from "fast-check";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeHost, type FakeHost } from "./fake-host";
import {
  apicFrame,
  ascii,
  concat,
  extendedHeader,
  frame22,
  frame24,
  id3With,
  plainSizedFrame,
  utf16be,
  utf8,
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
    ["NUL-separated values are trimmed and joined with a slash", id3([frame("TIT2", concat([3], ascii(" a\0b \0")))]), { title: "a/b" }],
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

describe("ID3v2 shapes of real collections", () => {
  const utf16Text = (text: string) => concat([1], utf16le(text));
  const v22Picture = (format: string, image: Uint8Array) => frame22("PIC", concat([0], ascii(format), [3, 0], image));
  const longTitle = "长".repeat(60); // 181 bytes of UTF-8: a size byte of 0x80 or more
  it.each<[string, Uint8Array, AudioTags]>([
    [
      "ID3v2.2 three-letter frames",
      id3With(
        [
          frame22("TT2", concat([0], ascii("Song"))),
          frame22("TP1", concat([1], utf16le("歌手"))),
          frame22("TAL", concat([0], ascii("Album"))),
          frame22("TCO", concat([0], ascii("Pop"))),
          frame22("ULT", concat([0], ascii("eng"), [0], ascii("words"))),
          v22Picture("PNG", JPEG),
        ],
        2,
      ),
      { title: "Song", singer: "歌手", album: "Album", genre: "Pop", lyrics: "words", artwork: { bytes: JPEG, mimeType: "image/png", fileName: "a-cover.png" } },
    ],
    ["ID3v2.2 picture link skipped for the next picture", id3With([v22Picture("-->", ascii("http://x")), v22Picture("JPG", JPEG)], 2), { artwork: { bytes: JPEG, mimeType: "image/jpeg", fileName: "a-cover.jpg" } }],
    [
      "v2.3 unsynchronised as a whole (UTF-16 text and a JPEG)",
      id3With([frame("TIT2", utf16Text("标题")), frame("TPE1", utf16Text("歌手")), apicFrame("image/jpeg", JPEG), frame("TALB", utf16Text("专辑"))], 3, { flags: 0x80 }),
      { title: "标题", singer: "歌手", album: "专辑", artwork: { bytes: JPEG, mimeType: "image/jpeg", fileName: "a-cover.jpg" } },
    ],
    [
      "v2.4 frames unsynchronised one by one, with a data length indicator",
      id3With(
        [
          frame24("TIT2", utf16Text("标题"), { unsynchronised: true, dataLength: true }),
          frame24("APIC", concat([0], ascii("image/jpeg"), [0, 3, 0], JPEG), { unsynchronised: true, dataLength: true }),
          frame24("TPE1", concat([3], utf8("歌手")), { dataLength: true }),
        ],
        4,
      ),
      { title: "标题", singer: "歌手", artwork: { bytes: JPEG, mimeType: "image/jpeg", fileName: "a-cover.jpg" } },
    ],
    ["v2.3 extended header skipped by its size", id3With([textFrame("TIT2", "歌")], 3, { extended: extendedHeader(3) }), { title: "歌" }],
    ["v2.4 extended header skipped by its size", id3With([textFrame("TIT2", "歌", 4)], 4, { extended: extendedHeader(4) }), { title: "歌" }],
    [
      "v2.4 with plain 32-bit sizes (iTunes): long frames and those after them",
      id3With([plainSizedFrame("TIT2", concat([3], utf8(longTitle))), plainSizedFrame("TPE1", concat([3], utf8("歌手"))), plainSizedFrame("TALB", concat([3], utf8("辑")))], 4),
      { title: longTitle, singer: "歌手", album: "辑" },
    ],
    [
      "several values in a frame: each UTF-16 value loses its own BOM",
      id3([frame("TPE1", concat([1], utf16le("李玟"), [0, 0], utf16le("周杰伦")), 4), frame("TCON", concat([3], utf8("流行"), [0], utf8("摇滚")), 4)], 4),
      { singer: "李玟/周杰伦", genre: "流行/摇滚" },
    ],
    ["big-endian UTF-16 values each with their BOM", id3([frame("TPE1", concat([1], [0xfe, 0xff], utf16be("甲"), [0, 0], [0xfe, 0xff], utf16be("乙")))]), { singer: "甲/乙" }],
    ["a trailing terminator adds no value", id3([frame("TIT2", concat([1], utf16le("歌"), [0, 0]))]), { title: "歌" }],
    ...(["USLT", "lyrics", "UnsyncedLyrics"].map((description) => [`TXXX lyrics described ${description}`, id3([txxxFrame(description, "词")]), { lyrics: "词" }]) as [string, Uint8Array, AudioTags][]),
    ["an empty USLT does not hide TXXX lyrics", id3([usltFrame("  "), txxxFrame("USLT", "词")]), { lyrics: "词" }],
    ["a USLT before TXXX lyrics still wins", id3([usltFrame("甲"), txxxFrame("UNSYNCEDLYRICS", "乙")]), { lyrics: "甲" }],
    [
      "a picture link (-->) is skipped for the next picture",
      id3([apicFrame("-->", ascii("http://example.com/a.jpg")), apicFrame("image/png", JPEG)]),
      { artwork: { bytes: JPEG, mimeType: "image/png", fileName: "a-cover.png" } },
    ],
  ])("%s", (_name, bytes, expected) => {
    expect(parseId3(bytes, "a.mp3")).toEqual(expected);
  });

  it("a FLAC stream behind an ID3v2 tag: comments first, ID3 frames where they are empty, and the duration", () => {
    const file = concat(
      id3([textFrame("TIT2", "ID3 标题"), textFrame("TALB", "ID3 专辑"), apicFrame("image/png", JPEG)]),
      flac([flacBlock(0, streamInfo(44100, 44100 * 30)), flacBlock(4, vorbisComments(["TITLE=评论标题", "ARTIST=歌手"]), true)]),
      new Uint8Array(500),
    );
    expect(parseTags("flac", file, "x.flac", file.length)).toEqual({
      title: "评论标题",
      singer: "歌手",
      album: "ID3 专辑",
      artwork: { bytes: JPEG, mimeType: "image/png", fileName: "x-cover.png" },
      duration: 30,
    });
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
    host.files.set("/m/song.wav", new Uint8Array(10));
    expect(await readAudioTags(entry("/m/plain.mp3"))).toEqual({});
    expect(host.bytesRead).toBeLessThanOrEqual(4096);
    expect(await readAudioTags(entry("/m/song.wav", "wav"))).toBeNull();
    expect(await readAudioTags(entry("/m/song.wav", ""))).toBeNull();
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
    id3With([frame22("TT2", concat([1], utf16le("歌"))), frame22("PIC", concat([0], ascii("PNG"), [3, 0], JPEG)), frame22("TP1", concat([0], ascii("x")))], 2),
    id3With([frame("TIT2", concat([1], utf16le("歌"))), apicFrame("image/jpeg", JPEG), textFrame("TPE1", "x")], 3, { flags: 0x80, extended: extendedHeader(3) }),
    id3With([frame24("APIC", concat([0], ascii("image/jpeg"), [0, 3, 0], JPEG), { unsynchronised: true, dataLength: true }), frame24("TIT2", concat([1], utf16le("歌")), { unsynchronised: true })], 4, { extended: extendedHeader(4) }),
    id3With([plainSizedFrame("APIC", concat([0], ascii("image/png"), [0, 3, 0], new Uint8Array(200).fill(0xff))), plainSizedFrame("TIT2", concat([3], utf8("歌")))], 4),
    concat(id3([textFrame("TALB", "辑"), apicFrame("image/png", JPEG)]), flac([flacBlock(0, streamInfo()), flacBlock(4, vorbisComments(["TITLE=a"]), true)])),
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
        const format = file[0] === 0x66 || seed === seeds[seeds.length - 1] ? "flac" : "mp3";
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
