import { act, render } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";

const { fetchBinary } = vi.hoisted(() => ({ fetchBinary: vi.fn() }));
vi.mock("../client", async (original) => ({
  ...(await original<typeof import("../client")>()),
  fetchBinary: (path: string) => fetchBinary(path),
}));

import { useCloudLyric } from "./cloud-lyric";
import { enrichLocalCurrentSong, setLocalMetadataReader } from "./local-enrichment";
import { useMediaSession } from "./media-session";
import { cloudIdOf, isCloudSong, type PlayerSong } from "../state/player-song";
import { cloudKey } from "./audio-output";
import { playerStore } from "../state/player-store";
import { songCoverPath } from "../state/song-cover";
import { offlineKey, pruneOfflineMedia, saveOfflineMedia } from "../state/offline-media";
import { getBaseUrl, useServiceReachability } from "../client";

const initial = playerStore.getState();
const text = (value: string) => ({ bytes: new TextEncoder().encode(value).buffer, contentType: "text/plain" });
const cloud = (id: number, extra: Partial<PlayerSong> = {}): PlayerSong => ({ id, sourceType: "cloud", title: `歌${id}`, ...extra });
const local = (extra: Partial<PlayerSong> = {}): PlayerSong => ({
  id: "/m/歌.flac",
  sourceType: "local",
  title: "本地",
  localPath: "/m/歌.flac",
  fileSize: 10,
  modifiedAt: 20,
  ...extra,
});

function Lyrics() {
  useCloudLyric();
  return null;
}

async function settle() {
  await act(async () => {
    await Promise.resolve();
    await Promise.resolve();
  });
}

beforeEach(() => {
  playerStore.setState({ ...initial, queue: [], currentSong: null, currentIndex: -1, playing: false });
  fetchBinary.mockReset();
  setLocalMetadataReader(null);
});

const untagged = (id: number): PlayerSong => ({ id, title: `歌${id}` });

describe("a song without a source tag is a cloud song everywhere", () => {
  it.each<[string, (song: PlayerSong) => unknown, unknown]>([
    ["the bar's favourite and download", isCloudSong, true],
    ["its cover", songCoverPath, "/api/songs/4/cover"],
    ["its lyric and cloud id", cloudIdOf, 4],
    ["its stream", cloudKey, "cloud:4"],
  ])("%s", (_case, rule, expected) => {
    expect(rule(untagged(4))).toEqual(expected);
  });

  it("its lyric is fetched", async () => {
    fetchBinary.mockResolvedValue(text("[00:01.00]晴天"));
    act(() => playerStore.getState().setQueueAndPlay([untagged(4)]));
    render(<Lyrics />);
    await settle();
    expect(fetchBinary).toHaveBeenCalledWith("/api/songs/4/lyric");
  });
});

describe("songCoverPath", () => {
  it.each([
    [cloud(4), "/api/songs/4/cover"],
    [local({ cloudSongId: 9 }), "/api/songs/9/cover"],
    [local(), ""],
    [null, ""],
  ])("%j reads %j", (song, path) => {
    expect(songCoverPath(song)).toBe(path);
  });
});

describe("loadCloudLyric", () => {
  it("stores the fetched text unchanged on the current song", async () => {
    fetchBinary.mockResolvedValue(text("[00:01]词\n"));
    render(<Lyrics />);
    act(() => playerStore.getState().setQueueAndPlay([cloud(1)]));
    await settle();
    expect(fetchBinary).toHaveBeenCalledWith("/api/songs/1/lyric");
    expect(playerStore.getState().currentSong?.lyricText).toBe("[00:01]词\n");
  });

  it("uses the cloud id of a downloaded song and skips other local songs", async () => {
    fetchBinary.mockResolvedValue(text("词"));
    render(<Lyrics />);
    act(() => playerStore.getState().setQueueAndPlay([local()]));
    await settle();
    expect(fetchBinary).not.toHaveBeenCalled();
    act(() => playerStore.getState().setQueueAndPlay([local({ id: "/d/x.mp3", cloudSongId: 8 })]));
    await settle();
    expect(fetchBinary).toHaveBeenCalledWith("/api/songs/8/lyric");
  });

  it("a failed request is asked again the next time the song becomes current", async () => {
    fetchBinary.mockRejectedValue(new Error("HTTP 404: Not Found"));
    render(<Lyrics />);
    act(() => playerStore.getState().setQueueAndPlay([cloud(1), cloud(2)]));
    await settle();
    act(() => playerStore.getState().playAt(1));
    await settle();
    act(() => playerStore.getState().playAt(0));
    await settle();
    expect(fetchBinary.mock.calls.map((call) => call[0])).toEqual([
      "/api/songs/1/lyric",
      "/api/songs/2/lyric",
      "/api/songs/1/lyric",
    ]);
    expect(playerStore.getState().currentSong?.lyricText).toBeUndefined();
  });

  it.each([
    ["in an outage, without asking the service", false, 0],
    ["when the service does not answer", true, 1],
  ])("a song saved for offline shows its kept lyric %s", async (_case, reachable, requests) => {
    fetchBinary.mockImplementation(async (path: string) => {
      if (path === "/api/songs/5/lyric") return text("[00:01]留下的词");
      throw new Error("HTTP 404: Not Found");
    });
    await saveOfflineMedia(getBaseUrl(), "", 5, "v1");
    fetchBinary.mockReset();
    fetchBinary.mockRejectedValue(new TypeError("Failed to fetch"));
    useServiceReachability.setState({ serviceReachable: reachable });
    try {
      render(<Lyrics />);
      act(() => playerStore.getState().setQueueAndPlay([cloud(5)]));
      await vi.waitFor(() => expect(playerStore.getState().currentSong?.lyricText).toBe("[00:01]留下的词"));
      expect(fetchBinary).toHaveBeenCalledTimes(requests);
    } finally {
      useServiceReachability.setState({ serviceReachable: true });
      await pruneOfflineMedia((key) => key !== offlineKey(getBaseUrl(), "", 5));
    }
  });

  it("a blank lyric is not stored", async () => {
    fetchBinary.mockResolvedValue(text("  \n"));
    render(<Lyrics />);
    act(() => playerStore.getState().setQueueAndPlay([cloud(1)]));
    await settle();
    expect(playerStore.getState().currentSong?.lyricText).toBeUndefined();
  });
});

describe("enrichLocalCurrentSong", () => {
  const reader = {
    keyOf: (file: { path: string; fileSize: number; modifiedAt: number; fileFormat: string }) =>
      [file.path, file.fileSize, file.modifiedAt, file.fileFormat.toLowerCase()].join(":"),
    readCached: vi.fn(),
  };

  it("adds the cached cover, trimmed lyrics and the key", async () => {
    setLocalMetadataReader(reader);
    reader.readCached.mockResolvedValue({ coverUrl: "blob:art", lyrics: " [00:01]本地词 " });
    playerStore.getState().setQueueAndPlay([local()]);
    await enrichLocalCurrentSong(playerStore.getState().currentSong!);
    expect(reader.readCached).toHaveBeenCalledWith({ path: "/m/歌.flac", fileSize: 10, modifiedAt: 20, fileFormat: "flac" });
    expect(playerStore.getState().currentSong).toMatchObject({
      coverUrl: "blob:art",
      lyricText: "[00:01]本地词",
      localMetadataKey: "/m/歌.flac:10:20:flac",
    });
  });

  it("keeps what the song has and stops when nothing is new", async () => {
    setLocalMetadataReader(reader);
    reader.readCached.mockResolvedValue({ coverUrl: "blob:art", lyrics: "  " });
    const song = local({ coverUrl: "own", localMetadataKey: "/m/歌.flac:10:20:flac" });
    playerStore.getState().setQueueAndPlay([song]);
    const merge = vi.spyOn(playerStore.getState(), "mergeCurrentSongMetadata");
    await enrichLocalCurrentSong(song);
    expect(merge).not.toHaveBeenCalled();
    expect(playerStore.getState().currentSong?.coverUrl).toBe("own");
  });

  it("does nothing without a metadata cache", async () => {
    playerStore.getState().setQueueAndPlay([local()]);
    await enrichLocalCurrentSong(playerStore.getState().currentSong!);
    expect(playerStore.getState().currentSong?.localMetadataKey).toBeUndefined();
  });
});

describe("media session", () => {
  function Session() {
    useMediaSession();
    return null;
  }

  it("is skipped where the page has none", () => {
    expect("mediaSession" in navigator).toBe(false);
    expect(() => render(<Session />)).not.toThrow();
  });

  it("sets metadata and drives the store from its actions", () => {
    const handlers = new Map<string, (details: { seekTime?: number }) => void>();
    const session = {
      metadata: null as unknown,
      playbackState: "none",
      setActionHandler: (action: string, handler: ((details: { seekTime?: number }) => void) | null) => {
        if (handler) handlers.set(action, handler);
        else handlers.delete(action);
      },
    };
    Object.defineProperty(navigator, "mediaSession", { configurable: true, value: session });
    vi.stubGlobal(
      "MediaMetadata",
      class {
        constructor(public init: Record<string, unknown>) {}
      },
    );
    try {
      const view = render(<Session />);
      act(() => playerStore.getState().setQueueAndPlay([cloud(1, { singerName: "歌手", albumTitle: "专辑" }), cloud(2)]));
      expect((session.metadata as { init: unknown }).init).toMatchObject({ title: "歌1", artist: "歌手", album: "专辑" });
      expect(session.playbackState).toBe("playing");
      act(() => handlers.get("nexttrack")!({}));
      expect(playerStore.getState().currentIndex).toBe(1);
      act(() => handlers.get("pause")!({}));
      expect(playerStore.getState().playing).toBe(false);
      view.unmount();
      expect(handlers.size).toBe(0);
    } finally {
      delete (navigator as unknown as Record<string, unknown>).mediaSession;
      vi.unstubAllGlobals();
    }
  });
});
