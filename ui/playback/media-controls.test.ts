import { describe, expect, it } from "vitest";
import { mediaControlsState, needsReport, type MediaControlsInput } from "./media-controls";

const song = {
  id: 7,
  sourceType: "cloud" as const,
  title: "远方",
  singerName: "歌手甲",
  albumTitle: "专辑乙",
  duration: 180,
};
const input = (extra: Partial<MediaControlsInput> = {}): MediaControlsInput => ({
  currentSong: song,
  queueLength: 3,
  playing: true,
  currentTime: 10,
  duration: 180,
  ...extra,
});

describe("media controls > the state the desktop is told", () => {
  it("names the song, its singer and album, and whether next and previous exist", () => {
    expect(mediaControlsState(input())).toEqual({
      status: "playing", track: "cloud:7", title: "远方", artist: "歌手甲", album: "专辑乙", artUrl: "",
      length: 180, position: 10, canGoNext: true, canGoPrevious: true,
    });
  });

  it.each([
    ["nothing current", input({ currentSong: null }), { status: "stopped", track: "", canGoNext: false }],
    ["paused", input({ playing: false }), { status: "paused" }],
    ["one song queued", input({ queueLength: 1 }), { canGoNext: false, canGoPrevious: false }],
    ["a local song keeps its path apart from cloud ids", input({ currentSong: { id: "/音乐/a.flac", sourceType: "local", title: "a" } }), { track: "local:/音乐/a.flac" }],
    ["a song without a tag counts as cloud", input({ currentSong: { id: 3, title: "b" } }), { track: "cloud:3" }],
    ["no length from the element: the song's own", input({ duration: Number.NaN }), { length: 180 }],
    ["position past the end is the end", input({ currentTime: 999 }), { position: 180 }],
    ["an in-memory cover is not offered", input({ currentSong: { ...song, fullCoverUrl: "blob:x/1" } }), { artUrl: "" }],
    ["a service cover address is", input({ currentSong: { ...song, coverUrl: "http://music.lan/c.jpg" } }), { artUrl: "http://music.lan/c.jpg" }],
  ])("%s", (_, given, expected) => {
    expect(mediaControlsState(given)).toMatchObject(expected);
  });
});

describe("media controls > when the host is told again", () => {
  const sent = { state: mediaControlsState(input()), at: 1_000 };

  it.each([
    ["first report", null, input(), 1_000, true],
    ["time passing while playing", sent, input({ currentTime: 15 }), 6_000, false],
    ["a small drift", sent, input({ currentTime: 11.2 }), 1_000, false],
    ["a seek forward", sent, input({ currentTime: 60 }), 2_000, true],
    ["a seek back", sent, input({ currentTime: 2 }), 2_000, true],
    ["pausing", sent, input({ playing: false }), 1_500, true],
    ["another song", sent, input({ currentSong: { ...song, id: 8 } }), 1_500, true],
    ["the queue shrinking to one song", sent, input({ queueLength: 1 }), 1_000, true],
  ] as const)("%s: %s", (_, last, next, now, expected) => {
    expect(needsReport(last, mediaControlsState(next), now)).toBe(expected);
  });

  it("a paused song's position does not advance with time", () => {
    const paused = { state: mediaControlsState(input({ playing: false })), at: 0 };
    expect(needsReport(paused, mediaControlsState(input({ playing: false })), 60_000)).toBe(false);
  });
});
