import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const fetchBinary = vi.fn();
vi.mock("../client", async (original) => ({
  ...(await original<typeof import("../client")>()),
  fetchBinary: (path: string) => fetchBinary(path),
}));

import { useAudioOutput } from "./audio-output";
import type { PlayerSong } from "../state/player-song";
import { playerStore, STOP_AUDIO_EVENT } from "../state/player-store";
import { forgetKeptSongs } from "./cloud-source";
import { playbackFailure } from "./playback-failure";

const initial = playerStore.getState();
const cloud = (id: number): PlayerSong => ({ id, sourceType: "cloud", title: `歌${id}`, duration: 100 });
let objectUrls = 0;
let play: ReturnType<typeof vi.fn>;

function Output() {
  const ref = useAudioOutput();
  return <span ref={ref} />;
}

function audio(): HTMLAudioElement {
  return document.querySelector("audio")!;
}

async function settle() {
  await act(async () => {
    await Promise.resolve();
    await Promise.resolve();
  });
}

beforeEach(() => {
  playerStore.setState({ ...initial, queue: [], currentSong: null, currentIndex: -1, playing: false, playVersion: 0 }, false);
  objectUrls = 0;
  forgetKeptSongs();
  playbackFailure.getState().clear();
  fetchBinary.mockReset();
  fetchBinary.mockImplementation(() => Promise.resolve({ bytes: new ArrayBuffer(4), contentType: "audio/mpeg" }));
  URL.createObjectURL = vi.fn(() => `blob:audio-${++objectUrls}`);
  URL.revokeObjectURL = vi.fn();
  play = vi.fn(() => Promise.resolve());
  vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(play as () => Promise<void>);
  vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => undefined);
  vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => undefined);
});

afterEach(() => vi.restoreAllMocks());

describe("audio output", () => {
  it("downloads a cloud song whole and plays it from memory", async () => {
    render(<Output />);
    act(() => playerStore.getState().setQueueAndPlay([cloud(1), cloud(2)]));
    expect(audio().getAttribute("src")).toBeNull();
    await settle();
    expect(fetchBinary).toHaveBeenCalledWith("/api/songs/1/stream");
    expect(audio().getAttribute("src")).toBe("blob:audio-1");
    expect(play).toHaveBeenCalled();
    expect(playerStore.getState().playing).toBe(true);
  });

  it("replaying the current song reuses its download; another song and back plays the bytes kept in memory", async () => {
    render(<Output />);
    playerStore.getState().setPlayMode("single_loop");
    act(() => playerStore.getState().setQueueAndPlay([cloud(1), cloud(2)]));
    await settle();
    act(() => playerStore.getState().playNext());
    await settle();
    expect(fetchBinary).toHaveBeenCalledTimes(1);
    act(() => playerStore.getState().playAt(1));
    await settle();
    expect(URL.revokeObjectURL).toHaveBeenCalledWith("blob:audio-1");
    act(() => playerStore.getState().playAt(0));
    expect(audio().getAttribute("src")).toBeNull();
    await settle();
    expect(fetchBinary).toHaveBeenCalledTimes(2);
    expect(audio().getAttribute("src")).toBe("blob:audio-3");
  });

  it("a failed download is shown and a new play request for the song fetches it again", async () => {
    fetchBinary.mockRejectedValueOnce(new Error("Failed to fetch"));
    render(<Output />);
    act(() => playerStore.getState().setQueueAndPlay([cloud(1)]));
    await settle();
    expect(playerStore.getState().playing).toBe(false);
    expect(playbackFailure.getState().text).toBe("无法播放：无法连接服务器，请检查服务端是否启动、服务器地址是否正确");
    act(() => playerStore.getState().setPlaying(true));
    await settle();
    expect(fetchBinary).toHaveBeenCalledTimes(2);
    expect(audio().getAttribute("src")).toBe("blob:audio-1");
    expect(playerStore.getState().playing).toBe(true);
    expect(playbackFailure.getState().text).toBe("");
  });

  it("the song after the current one is fetched ahead once the current one can play", async () => {
    render(<Output />);
    act(() => playerStore.getState().setQueueAndPlay([cloud(1), cloud(2), cloud(3)]));
    await settle();
    await settle();
    expect(fetchBinary.mock.calls.map(([path]) => path)).toEqual(["/api/songs/1/stream", "/api/songs/2/stream"]);
    act(() => playerStore.getState().playNext());
    await settle();
    expect(audio().getAttribute("src")).toBe("blob:audio-2");
    expect(fetchBinary.mock.calls.map(([path]) => path)).toEqual([
      "/api/songs/1/stream",
      "/api/songs/2/stream",
      "/api/songs/3/stream",
    ]);
  });

  it.each([
    { name: "an in-memory file the media pipeline could not read is loaded once more", code: 4, reloads: 1 },
    { name: "a network failure is not retried", code: 2, reloads: 0 },
    { name: "a decoding failure is not retried", code: 3, reloads: 0 },
  ])("$name", async ({ code, reloads }) => {
    render(<Output />);
    act(() => playerStore.getState().setQueueAndPlay([cloud(1)]));
    await settle();
    const load = vi.mocked(HTMLMediaElement.prototype.load);
    const loadsBefore = load.mock.calls.length;
    const playsBefore = play.mock.calls.length;
    Object.defineProperty(audio(), "error", { configurable: true, value: { code } });
    act(() => {
      audio().dispatchEvent(new Event("error"));
      audio().dispatchEvent(new Event("error"));
    });
    await settle();
    expect(load.mock.calls.length - loadsBefore).toBe(reloads);
    expect(play.mock.calls.length - playsBefore).toBe(reloads);
    expect(audio().getAttribute("src")).toBe("blob:audio-1");
  });

  it("a failed download leaves the song silent and paused", async () => {
    fetchBinary.mockRejectedValue(new Error("HTTP 403: Forbidden"));
    render(<Output />);
    act(() => playerStore.getState().setQueueAndPlay([cloud(1)]));
    await settle();
    expect(audio().getAttribute("src")).toBeNull();
    expect(playerStore.getState().playing).toBe(false);
    // The shell acts on a refusal: the bar says nothing of its own.
    expect(playbackFailure.getState().text).toBe("");
  });

  it.each([
    ["NotAllowedError", false],
    ["AbortError", true],
    ["NotSupportedError", true],
  ])("a play request refused with %s leaves playing %s", async (name, playing) => {
    play.mockImplementation(() => Promise.reject(new DOMException("no", name)));
    render(<Output />);
    act(() => playerStore.getState().setQueueAndPlay([cloud(1)]));
    await settle();
    await settle();
    expect(playerStore.getState().playing).toBe(playing);
  });

  it.each([
    ["a restored position lands after loading", 42, 42],
    ["0.8 s is close enough and is not sought", 0.8, 0],
  ])("%s", async (_name, stored, expected) => {
    playerStore.setState({ currentSong: cloud(1), queue: [cloud(1)], currentIndex: 0, currentTime: stored });
    render(<Output />);
    await settle();
    expect(audio().getAttribute("src")).toBe("blob:audio-1");
    expect(play).not.toHaveBeenCalled();
    Object.defineProperty(audio(), "duration", { configurable: true, value: 180 });
    act(() => void audio().dispatchEvent(new Event("loadedmetadata")));
    expect(audio().currentTime).toBe(expected);
    expect(playerStore.getState().duration).toBe(180);
    expect(playerStore.getState().currentTime).toBe(stored);
  });

  it("reports positions of the current file and moves on at the end", async () => {
    render(<Output />);
    act(() => playerStore.getState().setQueueAndPlay([cloud(1), cloud(2)]));
    await settle();
    audio().currentTime = 12;
    act(() => void audio().dispatchEvent(new Event("timeupdate")));
    expect(playerStore.getState().currentTime).toBe(12);
    act(() => void audio().dispatchEvent(new Event("ended")));
    expect(playerStore.getState().currentSong?.id).toBe(2);
    expect(playerStore.getState().currentTime).toBe(0);
  });

  it("the stop event silences and unloads the element", async () => {
    render(<Output />);
    act(() => playerStore.getState().setQueueAndPlay([cloud(1)]));
    await settle();
    act(() => void window.dispatchEvent(new Event(STOP_AUDIO_EVENT)));
    expect(audio().getAttribute("src")).toBeNull();
    expect(playerStore.getState()).toMatchObject({ currentTime: 0, duration: 0 });
  });

  it("pausing and resuming keep the source", async () => {
    render(<Output />);
    act(() => playerStore.getState().setQueueAndPlay([cloud(1)]));
    await settle();
    const pause = vi.mocked(HTMLMediaElement.prototype.pause);
    pause.mockClear();
    act(() => playerStore.getState().setPlaying(false));
    expect(pause).toHaveBeenCalled();
    expect(audio().getAttribute("src")).toBe("blob:audio-1");
  });

  it("a local song in browser preview without a picked file has no source", async () => {
    render(<Output />);
    act(() =>
      playerStore.getState().setQueueAndPlay([{ id: "/m/a.mp3", sourceType: "local", title: "a", localPath: "/m/a.mp3" }]),
    );
    await settle();
    expect(audio().getAttribute("src")).toBeNull();
    act(() =>
      playerStore
        .getState()
        .setQueueAndPlay([{ id: "/m/b.mp3", sourceType: "local", title: "b", browserObjectUrl: "blob:picked" }]),
    );
    expect(audio().getAttribute("src")).toBe("blob:picked");
    expect(fetchBinary).not.toHaveBeenCalled();
  });
});
