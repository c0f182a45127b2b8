import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import fc from "fast-check";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { parseMp4, parseOgg, readMp4Tag, readOggTag } from "./tag-containers";
import {
  ascii,
  box,
  concat,
  durationBox,
  flacPicture,
  ilstItem,
  largeBox,
  oggStream,
  opusHead,
  soundTrack,
  utf8,
  vorbisComments,
  vorbisIdentification,
} from "./tag-fixtures";
import { parseFileTags, readFileTagBytes, type AudioTags, type TagFormat } from "./tag-reader";

const JPEG = Uint8Array.from([0xff, 0xd8, 0xff, 0xe0, 1, 2, 3, 0xff, 0xd9]);

function textOnly(tags: AudioTags) {
  const { artwork, ...rest } = tags;
  return { ...rest, artwork: artwork ? { mimeType: artwork.mimeType, fileName: artwork.fileName, bytes: artwork.bytes.length } : undefined };
}

/** Reads through offsets, counting the bytes handed out. */
function rangeReader(file: Uint8Array, counted = { bytes: 0 }) {
  return async (offset: number, count: number) => {
    const piece = file.subarray(offset, offset + count);
    counted.bytes += piece.length;
    return piece;
  };
}

describe("files written by ffmpeg", () => {
  let dir = "";
  let cover = "";
  beforeAll(() => {
    dir = mkdtempSync(join(tmpdir(), "tag-containers-"));
    cover = join(dir, "cover.png");
    execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "color=c=red:s=32x32:d=1", "-frames:v", "1", cover]);
  });
  afterAll(() => rmSync(dir, { recursive: true, force: true }));

  const tags = ["-metadata", "title=街角", "-metadata", "artist=王乐队", "-metadata", "album=第一张", "-metadata", "genre=摇滚", "-metadata", "lyrics=第一行\r\n第二行"];
  const sine = ["-f", "lavfi", "-i", "sine=frequency=440:duration=60"];
  const withCover = ["-i", "", "-map", "0", "-map", "1", "-c:v", "copy", "-disposition:v", "attached_pic"];
  const expected = { title: "街角", singer: "王乐队", album: "第一张", genre: "摇滚", lyrics: "第一行\n第二行" };
  it.each<[string, string, TagFormat, string[], boolean]>([
    ["M4A with its moov box behind the audio", "a.m4a", "mp4", [...sine, "-c:a", "aac", ...tags], false],
    ["M4A with its moov box in front and a cover", "b.m4a", "mp4", [...sine, ...withCover, "-c:a", "aac", "-movflags", "+faststart", ...tags], true],
    ["M4A with an album artist only", "c.m4a", "mp4", [...sine, "-c:a", "aac", "-metadata", "album_artist=乐队"], false],
    ["Ogg Vorbis", "d.ogg", "ogg", [...sine, "-c:a", "libvorbis", ...tags], false],
    ["Ogg Opus", "e.ogg", "ogg", [...sine, "-c:a", "libopus", ...tags], false],
  ])("%s", async (_name, name, format, args, hasCover) => {
    const path = join(dir, name);
    const filled = args.map((arg, i) => (arg === "" && args[i - 1] === "-i" ? cover : arg));
    execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", ...filled, path]);
    const file = new Uint8Array(readFileSync(path));
    const counted = { bytes: 0 };
    const bytes = await readFileTagBytes(format, rangeReader(file, counted), file.length);
    const read = parseFileTags(format, bytes, path, file.length);
    expect(textOnly(read)).toEqual(textOnly(parseFileTags(format, file, path, file.length)));
    const { artwork, duration, ...text } = read;
    expect(text).toEqual(name === "c.m4a" ? { singer: "乐队" } : expected);
    expect(duration).toBeCloseTo(60, 0);
    if (hasCover) {
      expect(artwork?.mimeType).toBe("image/png");
      expect(artwork?.fileName).toBe("b-cover.png");
      expect(Array.from(artwork!.bytes.subarray(0, 4))).toEqual([0x89, 0x50, 0x4e, 0x47]);
    } else expect(artwork).toBeUndefined();
    // The audio itself is not read: a tag, its sample tables and (Ogg) the last page.
    expect(counted.bytes).toBeLessThan(file.length / 2);
  });
});

describe("MP4 reader", () => {
  const text = (value: string) => utf8(value);
  const moov = (...children: Uint8Array[]) => box("moov", ...children);
  const meta = (...items: Uint8Array[]) => box("meta", new Uint8Array(4), box("hdlr", new Uint8Array(25)), box("ilst", ...items));
  const ftyp = box("ftyp", ascii("M4A "), new Uint8Array(4));
  it.each<[string, Uint8Array, AudioTags]>([
    ["not MP4", ascii("OggS0000"), {}],
    [
      "the sound track's duration, several values joined, the first cover",
      concat(
        ftyp,
        box("mdat", new Uint8Array(64)),
        moov(
          durationBox("mvhd", 1000, 99_000),
          soundTrack(44100, 44100 * 3),
          box("udta", meta(ilstItem("\u00a9nam", 1, text(" 歌 ")), ilstItem("\u00a9ART", 1, text("甲"), text("乙")), ilstItem("aART", 1, text("团")), ilstItem("covr", 13, JPEG), ilstItem("covr", 14, Uint8Array.from([9])))),
        ),
      ),
      { title: "歌", singer: "甲/乙", duration: 3, artwork: { bytes: JPEG, mimeType: "image/jpeg", fileName: "a-cover.jpg" } },
    ],
    ["the movie's duration without a sound track", concat(ftyp, moov(durationBox("mvhd", 600, 1200))), { duration: 2 }],
    ["a 64-bit box size and a QuickTime meta box", concat(ftyp, largeBox("moov", box("udta", box("meta", box("hdlr", new Uint8Array(25)), box("ilst", ilstItem("\u00a9alb", 1, text("辑"))))))), { album: "辑" }],
    ["an item with a value of another kind is skipped", concat(ftyp, moov(box("udta", meta(ilstItem("\u00a9gen", 21, Uint8Array.from([1])), ilstItem("\u00a9lyr", 1, text("a\r\nb")))))), { lyrics: "a\nb" }],
    ["a box running past the end ends the walk", concat(ftyp, moov(box("udta", meta(ilstItem("\u00a9nam", 1, text("歌")))))).subarray(0, 60), {}],
  ])("%s", (_name, bytes, expected) => {
    expect(parseMp4(bytes, "a.m4a")).toEqual(expected);
  });

  it("walks the top-level boxes by their headers to the moov box", async () => {
    const file = concat(ftyp, box("free", new Uint8Array(10)), largeBox("mdat", new Uint8Array(200_000)), moov(box("udta", meta(ilstItem("\u00a9nam", 1, text("歌"))))));
    const counted = { bytes: 0 };
    const tag = await readMp4Tag(rangeReader(file, counted));
    expect(parseMp4(tag, "a.m4a")).toEqual({ title: "歌" });
    expect(counted.bytes).toBeLessThan(200);
    expect(await readMp4Tag(rangeReader(ascii("ID3 not an mp4 file")))).toEqual(new Uint8Array(0));
  });
});

describe("Ogg reader", () => {
  const picture = (mime: string, image: Uint8Array) => `METADATA_BLOCK_PICTURE=${Buffer.from(flacPicture(mime, image)).toString("base64")}`;
  const vorbisTags = (comments: string[]) => concat([3], ascii("vorbis"), vorbisComments(comments), [1]);
  const opusTags = (comments: string[]) => concat(ascii("OpusTags"), vorbisComments(comments));
  const big = new Uint8Array(3000).fill(0x11);
  it.each<[string, Uint8Array, AudioTags]>([
    ["not Ogg", ascii("fLaC0000"), {}],
    [
      "Vorbis: comments, the picture, the duration from the last page",
      oggStream([vorbisIdentification(44100), vorbisTags(["TITLE=歌", "ALBUMARTIST=团", "ARTIST=人", picture("image/png", JPEG)]), new Uint8Array(40)], 44100 * 8),
      { title: "歌", singer: "团", duration: 8, artwork: { bytes: JPEG, mimeType: "image/png", fileName: "a-cover.png" } },
    ],
    [
      "Opus: a comment packet spread over pages, the pre-skip taken off",
      oggStream([opusHead(312), opusTags(["ALBUM=辑", picture("image/jpeg", big)]), new Uint8Array(600)], 48000 * 5 + 312, 3),
      { album: "辑", duration: 5, artwork: { bytes: big, mimeType: "image/jpeg", fileName: "a-cover.jpg" } },
    ],
    ["a picture that is not base64 is skipped", oggStream([opusHead(0), opusTags(["METADATA_BLOCK_PICTURE=%%%", "TITLE=x"])], 0), { title: "x" }],
    ["a comment packet cut short gives the identification only", oggStream([vorbisIdentification(44100), vorbisTags(["TITLE=歌"])], 100).subarray(0, 80), {}],
    ["another codec", oggStream([concat([0x7f], ascii("FLAC")), vorbisComments(["TITLE=x"])], 10), {}],
  ])("%s", (_name, bytes, expected) => {
    expect(parseOgg(bytes, "a.ogg")).toEqual(expected);
  });

  it("reads the header pages and the last page, not the audio between", async () => {
    const audio = Array.from({ length: 400 }, () => new Uint8Array(1000).fill(3));
    const file = oggStream([vorbisIdentification(48000), vorbisTags(["TITLE=歌"]), ...audio], 48000 * 60, 10);
    const counted = { bytes: 0 };
    const bytes = await readOggTag(rangeReader(file, counted), file.length);
    expect(parseOgg(bytes, "a.ogg")).toEqual({ title: "歌", duration: 60 });
    expect(counted.bytes).toBeLessThan(64 * 1024 + 70 * 1024);
    expect(counted.bytes).toBeLessThan(file.length / 2);
  });
});

describe("untrusted MP4 and Ogg bytes", () => {
  const seeds = [
    concat(box("ftyp", ascii("M4A "), new Uint8Array(4)), box("moov", durationBox("mvhd", 1000, 5000), soundTrack(1000, 4000), box("udta", box("meta", new Uint8Array(4), box("ilst", ilstItem("\u00a9nam", 1, utf8("歌")), ilstItem("covr", 13, JPEG)))))),
    oggStream([vorbisIdentification(44100), concat([3], ascii("vorbis"), vorbisComments(["TITLE=a", `METADATA_BLOCK_PICTURE=${Buffer.from(flacPicture("image/png", JPEG)).toString("base64")}`]), [1]), new Uint8Array(30)], 4410, 2),
    oggStream([opusHead(10), concat(ascii("OpusTags"), vorbisComments(["ARTIST=b"]))], 48000),
  ];

  function check(bytes: Uint8Array) {
    for (const format of ["mp4", "ogg"] as const) {
      const tags = parseFileTags(format, bytes, "x.m4a", bytes.length);
      if (tags.duration !== undefined) expect(Number.isFinite(tags.duration) && tags.duration > 0).toBe(true);
      if (tags.artwork) expect(tags.artwork.bytes.length).toBeLessThanOrEqual(bytes.length);
      for (const value of [tags.title, tags.singer, tags.album, tags.genre, tags.lyrics]) {
        if (value !== undefined) expect(value.length).toBeLessThanOrEqual(bytes.length);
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
    const random = fc.uint8Array({ maxLength: 300 }).map((tail) => concat(tail.length % 2 ? concat([0, 0, 0, 24], ascii("ftyp")) : ascii("OggS"), tail));
    fc.assert(fc.property(fc.oneof(mutated, random, fc.uint8Array({ maxLength: 64 })), (bytes) => check(bytes)), { numRuns: 1500 });
  });

  it("reading by offsets gives what parsing the whole file gives", async () => {
    await fc.assert(
      fc.asyncProperty(fc.constantFrom(...seeds), fc.array(fc.tuple(fc.nat(), fc.integer({ min: 0, max: 255 })), { maxLength: 6 }), async (seed, edits) => {
        const file = seed.slice();
        for (const [at, value] of edits) file[at % file.length] = value;
        const format = file[0] === 0x4f ? "ogg" : "mp4";
        const bytes = await readFileTagBytes(format, rangeReader(file), file.length);
        expect(textOnly(parseFileTags(format, bytes, "x", file.length))).toEqual(textOnly(parseFileTags(format, file, "x", file.length)));
      }),
      { numRuns: 300 },
    );
  });
});
