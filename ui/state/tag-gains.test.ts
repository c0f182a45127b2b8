import { afterEach, describe, expect, it, vi } from "vitest";
import { sniffTagFormat } from "./tag-containers";
import {
  ascii,
  box,
  concat,
  flac,
  flacBlock,
  frame,
  id3,
  ilstItem,
  oggStream,
  opusHead,
  streamInfo,
  textFrame,
  txxxFrame,
  usltFrame,
  utf8,
  utf16le,
  vorbisComments,
} from "./tag-fixtures";
import { addressReader, runTagJob } from "./tag-job";
import { parseGainText, parsePeakText, r128ToReplayGain, type AudioTags } from "./tag-parse";
import { parseFileTags, type TagFormat } from "./tag-reader";

function gainsOf(tags: AudioTags) {
  const { trackGain, albumGain, trackPeak, albumPeak } = tags;
  return Object.fromEntries(Object.entries({ trackGain, albumGain, trackPeak, albumPeak }).filter(([, value]) => value !== undefined));
}

const ftyp = box("ftyp", ascii("M4A "), new Uint8Array(4));
const freeform = (name: string, value: string, mean = "com.apple.iTunes") =>
  box("----", box("mean", new Uint8Array(4), ascii(mean)), box("name", new Uint8Array(4), ascii(name)), box("data", [0, 0, 0, 1], new Uint8Array(4), utf8(value)));
const mp4 = (...items: Uint8Array[]) => concat(ftyp, box("moov", box("udta", box("meta", new Uint8Array(4), box("hdlr", new Uint8Array(25)), box("ilst", ...items)))));
const opus = (comments: string[]) => oggStream([opusHead(312), concat(ascii("OpusTags"), vorbisComments(comments))], 48000);

describe("gain values in tags", () => {
  it.each<[string, TagFormat, Uint8Array, Record<string, number>]>([
    [
      "ID3 TXXX frames, read also after lyrics were found",
      "mp3",
      id3([
        txxxFrame("LYRICS", "一行"),
        txxxFrame("REPLAYGAIN_TRACK_GAIN", "-7.50 dB"),
        txxxFrame("replaygain_track_peak", "0.988547"),
        txxxFrame("REPLAYGAIN_ALBUM_GAIN", "+1.25 dB"),
        txxxFrame("REPLAYGAIN_ALBUM_PEAK", "1.020000"),
      ]),
      { trackGain: -7.5, trackPeak: 0.988547, albumGain: 1.25, albumPeak: 1.02 },
    ],
    [
      "FLAC Vorbis comments in any case",
      "flac",
      flac([flacBlock(0, streamInfo()), flacBlock(4, vorbisComments(["replaygain_track_gain=-3.10 dB", "REPLAYGAIN_TRACK_PEAK=0.5"]), true)]),
      { trackGain: -3.1, trackPeak: 0.5 },
    ],
    [
      "FLAC R128 gains, 5 dB towards the ReplayGain reference",
      "flac",
      flac([flacBlock(0, streamInfo()), flacBlock(4, vorbisComments(["R128_TRACK_GAIN=-2560", "R128_ALBUM_GAIN=256"]), true)]),
      { trackGain: -5, albumGain: 6 },
    ],
    [
      "ReplayGain wins over R128 in the same comments",
      "flac",
      flac([flacBlock(0, streamInfo()), flacBlock(4, vorbisComments(["R128_TRACK_GAIN=-2560", "REPLAYGAIN_TRACK_GAIN=-8 dB"]), true)]),
      { trackGain: -8 },
    ],
    ["Opus R128 gains", "ogg", opus(["TITLE=歌", "R128_TRACK_GAIN=-1280", "R128_ALBUM_GAIN=-768"]), { trackGain: 0, albumGain: 2 }],
    [
      "MP4 iTunes freeform items",
      "mp4",
      mp4(ilstItem("\u00a9nam", 1, utf8("歌")), freeform("replaygain_track_gain", "-6.20 dB"), freeform("REPLAYGAIN_TRACK_PEAK", "0.9"), freeform("replaygain_album_gain", "-4 dB", "org.example")),
      { trackGain: -6.2, trackPeak: 0.9 },
    ],
    [
      "values that are not numbers, or out of range, are left out",
      "flac",
      flac([flacBlock(0, streamInfo()), flacBlock(4, vorbisComments(["REPLAYGAIN_TRACK_GAIN=loud", "REPLAYGAIN_ALBUM_GAIN=-99 dB", "REPLAYGAIN_TRACK_PEAK=-1", "R128_ALBUM_GAIN=1.5"]), true)]),
      {},
    ],
  ])("%s", (_name, format, bytes, expected) => {
    expect(gainsOf(parseFileTags(format, bytes, "a"))).toEqual(expected);
  });

  it("reads the UTF-16 description and value of an ID3v2.3 TXXX frame", () => {
    const data = concat([1], utf16le("REPLAYGAIN_TRACK_GAIN"), [0, 0], utf16le("-2,5 dB"));
    const tags = parseFileTags("mp3", id3([frame("TXXX", data), textFrame("TIT2", "歌"), usltFrame("词")]), "a");
    expect(gainsOf(tags)).toEqual({ trackGain: -2.5 });
    expect(tags.title).toBe("歌");
  });

  it.each<[string, number | undefined]>([
    ["-7.89 dB", -7.89],
    ["+3 dB", 3],
    ["  -0,5db ", -0.5],
    [".5", 0.5],
    ["-7.89 LU", undefined],
    ["", undefined],
    ["61 dB", undefined],
  ])("gain text %j", (text, expected) => {
    expect(parseGainText(text)).toBe(expected);
  });

  it.each<[string, number | undefined]>([
    ["0.988547", 0.988547],
    ["1,2", 1.2],
    ["0", undefined],
    ["-0.5", undefined],
    ["full", undefined],
  ])("peak text %j", (text, expected) => {
    expect(parsePeakText(text)).toBe(expected);
  });

  it.each<[string, number | undefined]>([
    ["0", 5],
    ["-2560", -5],
    ["+512", 7],
    ["32768", undefined],
    ["-3.5", undefined],
  ])("R128 gain %j", (text, expected) => {
    expect(r128ToReplayGain(text)).toBe(expected);
  });
});

describe("gains of bytes without a name", () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each<[string, Uint8Array, TagFormat | null]>([
    ["MP3 behind an ID3 tag", id3([textFrame("TIT2", "歌")]), "mp3"],
    ["FLAC behind an ID3 tag", concat(id3([textFrame("TIT2", "歌")]), flac([flacBlock(0, streamInfo(), true)])), "flac"],
    ["FLAC", flac([flacBlock(0, streamInfo(), true)]), "flac"],
    ["MP4", mp4(), "mp4"],
    ["Ogg", opus([]), "ogg"],
    ["a bare MP3 frame", Uint8Array.from([0xff, 0xfb, 0x90, 0x64, 0, 0]), "mp3"],
    ["anything else", ascii("RIFF....WAVEfmt "), null],
  ])("sniffs %s", async (_name, file, expected) => {
    expect(await sniffTagFormat(async (offset, count) => file.subarray(offset, offset + count))).toBe(expected);
  });

  /** A fetch of one file that answers ranges with 206, or ignores them when `ranges` is false. */
  function serve(file: Uint8Array, ranges: boolean) {
    const calls: string[] = [];
    const fetcher = vi.fn(async (_address: string, init?: RequestInit) => {
      const range = new Headers(init?.headers).get("Range") ?? "";
      calls.push(range);
      const match = /^bytes=(\d+)-(\d+)$/.exec(range);
      if (!ranges || !match) return new Response(file.slice(), { status: 200 });
      const start = Number(match[1]);
      if (start >= file.length) return new Response(null, { status: 416 });
      return new Response(file.slice(start, Number(match[2]) + 1), { status: 206 });
    });
    return { fetcher, calls };
  }

  const song = concat(
    id3([txxxFrame("REPLAYGAIN_TRACK_GAIN", "-4.00 dB"), txxxFrame("REPLAYGAIN_TRACK_PEAK", "0.75")]),
    new Uint8Array(5000),
  );

  it.each([true, false])("reads an address by ranges (ranges honoured: %s)", async (ranges) => {
    const { fetcher, calls } = serve(song, ranges);
    const read = addressReader("blob:song", fetcher as unknown as typeof fetch);
    expect(await read(10, 4)).toEqual(song.subarray(10, 14));
    expect(await read(song.length - 2, 10)).toEqual(song.subarray(song.length - 2));
    expect(await read(song.length + 10, 10)).toEqual(new Uint8Array(0));
    // A server that ignores ranges is asked once; its answer serves every read.
    expect(calls.length).toBe(ranges ? 3 : 1);
  });

  it("finds the format and the gains of an address, without pictures", async () => {
    const { fetcher } = serve(song, true);
    vi.stubGlobal("fetch", fetcher);
    const tags = await runTagJob({ format: "sniff", audioName: "", fileSize: 0, source: { address: "blob:song" }, pictures: false });
    expect(gainsOf(tags)).toEqual({ trackGain: -4, trackPeak: 0.75 });
  });

  it("gives nothing for bytes of an unknown format", async () => {
    const { fetcher } = serve(ascii("RIFF....WAVEfmt "), true);
    vi.stubGlobal("fetch", fetcher);
    expect(await runTagJob({ format: "sniff", audioName: "", fileSize: 0, source: { address: "blob:x" }, pictures: false })).toEqual({});
  });
});
