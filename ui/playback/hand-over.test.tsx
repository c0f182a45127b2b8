import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const fetchBinary = vi.fn();
vi.mock("../client", async (original) => ({
  ...(await original<typeof import("../client")>()),
  fetchBinary: (path: string) => fetchBinary(path),
}));

/** Elements that feed an audio graph (the spectrum's analyser), and whether something needs one now. */
const graphs = new Set<HTMLMediaElement>();
const need = { on: false };
/** The first start of a graph's context the next play meets, if any. */
const firstStart: { next: { from: number; running: Promise<void> } | null } = { next: null };
/** Elements whose resting audio context was woken, in order. */
const woken: HTMLMediaElement[] = [];
vi.mock("./audio-graph", () => ({
  audioGraphFor: (element: HTMLMediaElement) => {
    graphs.add(element);
    return null;
  },
  audioGraphNeeded: () => need.on,
  hasAudioGraph: (element: HTMLMediaElement) => graphs.has(element),
  resumeAudioGraph: (element: HTMLMediaElement | null) => {
    if (element) woken.push(element);
  },
  startAudioGraph: () => {
    const start = firstStart.next;
    firstStart.next = null;
    return start;
  },
  setOutputVolume: (element: HTMLMediaElement, volume: number) => {
    element.volume = volume;
  },
}));

import { FADE_STEP_MS, useAudioOutput } from "./audio-output";
import { audioGraphFor } from "./audio-graph";
import { getAudioElement } from "./audio-element";
import { forgetKeptSongs } from "./cloud-source";
import { handOverDelay, START_LEAD_MS } from "./hand-over";
import { audioEffectsStore } from "../state/audio-effects";
import type { PlayerSong } from "../state/player-song";
import { playerStore, STOP_AUDIO_EVENT } from "../state/player-store";

const initial = playerStore.getState();
const cloud = (id: number): PlayerSong => ({ id, sourceType: "cloud", title: `歌${id}`, duration: 100 });
let objectUrls = 0;
let play: ReturnType<typeof vi.fn>;

function Output() {
  const ref = useAudioOutput();
  return <span ref={ref} data-testid="outputs" />;
}

function elements(): HTMLAudioElement[] {
  return [...document.querySelectorAll<HTMLAudioElement>("[data-testid=outputs] audio")];
}

/** The element holding the song, by its address. */
function holding(address: string): HTMLAudioElement | undefined {
  return elements().find((element) => element.getAttribute("src") === address);
}

function playedOn(): HTMLMediaElement[] {
  return play.mock.contexts as HTMLMediaElement[];
}

async function settle() {
  await act(async () => {
    for (let i = 0; i < 4; i += 1) await Promise.resolve();
  });
}

/** The element reports a position while playing a song of `duration` seconds. */
function report(element: HTMLAudioElement, currentTime: number, duration = 100) {
  Object.defineProperty(element, "paused", { configurable: true, value: false });
  Object.defineProperty(element, "duration", { configurable: true, value: duration });
  element.currentTime = currentTime;
  act(() => void element.dispatchEvent(new Event("timeupdate")));
}

/** Plays the queue from its first song and brings it to 10 s before its end. */
async function nearTheEnd(songs: PlayerSong[]) {
  render(<Output />);
  act(() => playerStore.getState().setQueueAndPlay(songs));
  await settle();
  await settle();
  const first = holding("blob:audio-1")!;
  report(first, 90);
  await settle();
  return first;
}

beforeEach(() => {
  playerStore.setState({ ...initial, queue: [], currentSong: null, currentIndex: -1, playing: false, playVersion: 0 }, false);
  playerStore.getState().setPlayMode("list_loop");
  objectUrls = 0;
  graphs.clear();
  woken.length = 0;
  need.on = false;
  firstStart.next = null;
  forgetKeptSongs();
  fetchBinary.mockReset();
  fetchBinary.mockImplementation(() => Promise.resolve({ bytes: new ArrayBuffer(4), contentType: "audio/mpeg" }));
  URL.createObjectURL = vi.fn(() => `blob:audio-${++objectUrls}`);
  URL.revokeObjectURL = vi.fn();
  play = vi.fn(() => Promise.resolve());
  vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(play as () => Promise<void>);
  vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => undefined);
  vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => undefined);
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("handing over to the next song's element", () => {
  it.each([
    { name: "far from the end", paused: false, currentTime: 50, duration: 100, expected: null },
    { name: "paused near the end", paused: true, currentTime: 99.5, duration: 100, expected: null },
    { name: "of unknown length", paused: false, currentTime: 99.5, duration: Number.NaN, expected: null },
    { name: "half a second before the end", paused: false, currentTime: 99.5, duration: 100, expected: 500 - START_LEAD_MS },
    { name: "at the end", paused: false, currentTime: 100, duration: 100, expected: 0 },
  ])("the start of the next song is timed $name", ({ paused, currentTime, duration, expected }) => {
    const delay = handOverDelay({ paused, currentTime, duration, playbackRate: 1 });
    if (expected === null) expect(delay).toBeNull();
    else expect(delay).toBeCloseTo(expected);
  });

  it("near the end the next song is loaded, paused, into the second element", async () => {
    const first = await nearTheEnd([cloud(1), cloud(2), cloud(3)]);
    const second = holding("blob:audio-2");
    expect(second).toBeDefined();
    expect(second).not.toBe(first);
    expect(playedOn()).not.toContain(second);
    expect(getAudioElement()).toBe(first);
    expect(playerStore.getState().currentSong?.id).toBe(1);
  });

  it("the second element starts as the first one ends, and the store moves on as at any end of a song", async () => {
    const first = await nearTheEnd([cloud(1), cloud(2), cloud(3)]);
    const second = holding("blob:audio-2")!;
    const version = playerStore.getState().playVersion;
    report(first, 99.5);
    act(() => void vi.advanceTimersByTime(500 - START_LEAD_MS - 1));
    expect(playedOn()).not.toContain(second);
    // The timer checks the position again when it fires.
    first.currentTime = 100 - START_LEAD_MS / 1000;
    act(() => void vi.advanceTimersByTime(1));
    await settle();
    expect(playedOn()).toContain(second);
    expect(playerStore.getState()).toMatchObject({ currentIndex: 1, currentTime: 0, playing: true, playVersion: version + 1 });
    expect(getAudioElement()).toBe(second);
    expect(elements()[0]).toBe(second);
    // Neither downloaded again nor loaded afresh.
    expect(fetchBinary.mock.calls.map(([path]) => path)).toEqual([
      "/api/songs/1/stream",
      "/api/songs/2/stream",
      "/api/songs/3/stream",
    ]);
    expect(second.getAttribute("src")).toBe("blob:audio-2");
    // The first plays out its last moment, then lets go of its file.
    expect(first.getAttribute("src")).toBe("blob:audio-1");
    act(() => void first.dispatchEvent(new Event("ended")));
    expect(first.hasAttribute("src")).toBe(false);
    // Positions come from the element playing now.
    report(second, 3);
    expect(playerStore.getState().currentTime).toBe(3);
  });

  it("the second element's audio context wakes as its start is timed, before it plays", async () => {
    const first = await nearTheEnd([cloud(1), cloud(2), cloud(3)]);
    const second = holding("blob:audio-2")!;
    expect(woken).not.toContain(second);
    report(first, 99.5);
    expect(woken).toContain(second);
    expect(playedOn()).not.toContain(second);
  });

  it("a next song of 15 s or less loads the one after it only once the element before has sounded its end", async () => {
    const short: PlayerSong = { ...cloud(2), duration: 10 };
    const first = await nearTheEnd([cloud(1), short, cloud(3)]);
    const second = holding("blob:audio-2")!;
    report(first, 99.5);
    first.currentTime = 100 - START_LEAD_MS / 1000;
    act(() => void vi.advanceTimersByTime(500));
    await settle();
    expect(getAudioElement()).toBe(second);
    // The short song is within 15 s of its end from its start: the song after it is fetched now.
    report(second, 0.1, 10);
    await settle();
    await settle();
    expect(fetchBinary.mock.calls.map(([path]) => path)).toContain("/api/songs/3/stream");
    expect(first.getAttribute("src")).toBe("blob:audio-1");
    const plays = playedOn().filter((element) => element === first).length;
    act(() => void first.dispatchEvent(new Event("ended")));
    await settle();
    // Loaded and paused, for the end of the short song.
    expect(first.getAttribute("src")).toBe("blob:audio-3");
    expect(playedOn().filter((element) => element === first)).toHaveLength(plays);
  });

  it("an end reached before the timer starts the second element at once", async () => {
    const first = await nearTheEnd([cloud(1), cloud(2)]);
    const second = holding("blob:audio-2")!;
    act(() => void first.dispatchEvent(new Event("ended")));
    await settle();
    expect(playedOn()).toContain(second);
    expect(playerStore.getState().currentSong?.id).toBe(2);
    expect(getAudioElement()).toBe(second);
    expect(first.hasAttribute("src")).toBe(false);
  });

  it("下一曲 to the prepared song plays it from the second element", async () => {
    const first = await nearTheEnd([cloud(1), cloud(2), cloud(3)]);
    const second = holding("blob:audio-2")!;
    act(() => playerStore.getState().playNext());
    await settle();
    expect(getAudioElement()).toBe(second);
    expect(playedOn()).toContain(second);
    expect(first.hasAttribute("src")).toBe(false);
    expect(fetchBinary).toHaveBeenCalledTimes(3);
  });

  it.each([
    { name: "a skip to another song", change: () => playerStore.getState().playAt(2) },
    { name: "another song queued to play next", change: () => playerStore.getState().playNextAfterCurrent(cloud(4)) },
    { name: "single loop", change: () => playerStore.getState().setPlayMode("single_loop") },
  ])("$name drops the prepared element", async ({ change }) => {
    const first = await nearTheEnd([cloud(1), cloud(2), cloud(3)]);
    const second = holding("blob:audio-2")!;
    act(change);
    await settle();
    expect(second.getAttribute("src")).not.toBe("blob:audio-2");
    expect(playedOn()).not.toContain(second);
    report(first, 99.5);
    act(() => void vi.runOnlyPendingTimers());
    expect(playedOn()).not.toContain(second);
  });

  it.each<[string, boolean]>([
    ["with the spectrum on, the second element goes through Web Audio before it starts", true],
    ["once nothing needs Web Audio, the second element plays without it", false],
  ])("%s", async (_name, needed) => {
    render(<Output />);
    act(() => playerStore.getState().setQueueAndPlay([cloud(1), cloud(2)]));
    await settle();
    const first = holding("blob:audio-1")!;
    audioGraphFor(first);
    need.on = needed;
    report(first, 90);
    await settle();
    expect([...graphs]).toEqual(needed ? [first, holding("blob:audio-2")] : [first]);
  });

  it("in the desktop host the first play through a graph that could not run before loads the song afresh once the graph's output runs", async () => {
    vi.stubGlobal("__SONWICK_DESKTOP__", true);
    let running = () => {};
    firstStart.next = { from: 42, running: new Promise<void>((done) => (running = done)) };
    const sources: (string | null)[] = [];
    play.mockImplementation(function (this: HTMLMediaElement) {
      sources.push(this.getAttribute("src"));
      return Promise.resolve();
    });
    const song: PlayerSong = { id: "local:a", sourceType: "local", title: "甲", duration: 100, localAssetUrl: "asset://a" };
    render(<Output />);
    act(() => playerStore.getState().setQueueAndPlay([song]));
    await settle();
    // Played empty during the gesture, holding nothing while the output starts.
    expect(holding("asset://a")).toBeUndefined();
    expect(sources).not.toContain("asset://a");
    running();
    await settle();
    const element = holding("asset://a")!;
    expect(element).toBe(getAudioElement());
    expect(playedOn().at(-1)).toBe(element);
    expect(sources.at(-1)).toBe("asset://a");
    expect(playerStore.getState().currentTime).toBe(42);
  });

  it("a pause during that first start holds the song back; the next play gives the element its song again", async () => {
    vi.stubGlobal("__SONWICK_DESKTOP__", true);
    let running = () => {};
    const start = { from: 0, running: new Promise<void>((done) => (running = done)) };
    firstStart.next = start;
    const song: PlayerSong = { id: "local:a", sourceType: "local", title: "甲", duration: 100, localAssetUrl: "asset://a" };
    render(<Output />);
    act(() => playerStore.getState().setQueueAndPlay([song]));
    await settle();
    act(() => playerStore.getState().setPlaying(false));
    running();
    await settle();
    expect(holding("asset://a")).toBeUndefined();
    act(() => playerStore.getState().setPlaying(true));
    await settle();
    expect(holding("asset://a")).toBe(getAudioElement());
    expect(playedOn().at(-1)).toBe(getAudioElement());
  });

  it("single loop plays the song again in the same element", async () => {
    playerStore.getState().setPlayMode("single_loop");
    const first = await nearTheEnd([cloud(1), cloud(2)]);
    expect(elements().filter((element) => element.hasAttribute("src"))).toEqual([first]);
    const version = playerStore.getState().playVersion;
    act(() => void first.dispatchEvent(new Event("ended")));
    await settle();
    expect(playerStore.getState()).toMatchObject({ currentIndex: 0, playVersion: version + 1 });
    expect(getAudioElement()).toBe(first);
    expect(first.getAttribute("src")).toBe("blob:audio-1");
  });

  it("the stop event silences both elements", async () => {
    await nearTheEnd([cloud(1), cloud(2)]);
    act(() => void window.dispatchEvent(new Event(STOP_AUDIO_EVENT)));
    expect(elements().filter((element) => element.hasAttribute("src"))).toEqual([]);
  });
});

describe("crossfading into the next song", () => {
  const local = (name: string, album = `专辑${name}`): PlayerSong => ({
    id: `/音乐/${name}.flac`,
    sourceType: "local",
    title: name,
    albumName: album,
    duration: 100,
    localPath: `/音乐/${name}.flac`,
    localAssetUrl: `asset://${name}`,
  });
  const VOLUME = 0.6;

  beforeEach(() => {
    vi.useRealTimers();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
    audioEffectsStore.getState().setCrossfadeSeconds(3);
    audioEffectsStore.getState().setGaplessWithinAlbum(true);
    playerStore.getState().setVolume(VOLUME);
    play.mockImplementation(function (this: HTMLMediaElement) {
      Object.defineProperty(this, "paused", { configurable: true, value: false });
      return Promise.resolve();
    });
  });

  afterEach(() => {
    audioEffectsStore.getState().setCrossfadeSeconds(0);
  });

  /** Plays the queue from its first song and brings it to the start of a 3 s overlap. */
  async function intoTheOverlap(songs: PlayerSong[], address = "asset://甲") {
    render(<Output />);
    act(() => playerStore.getState().setQueueAndPlay(songs));
    await settle();
    await settle();
    const first = holding(address)!;
    report(first, 96.5);
    await settle();
    // The timer checks the position again when it fires.
    first.currentTime = 97 - START_LEAD_MS / 1000;
    act(() => void vi.advanceTimersByTime(500));
    await settle();
    return first;
  }

  const advance = (ms: number) => act(() => void vi.advanceTimersByTime(ms));

  /** The levels both elements play at, as parts of the user's volume (to the nearest 0.05: the steps come every 40 ms). */
  const levels = (...pair: HTMLAudioElement[]) => pair.map((element) => Math.round((element.volume / VOLUME) * 20) / 20);

  it("starts the next local song in the second element 3 s before the end; the store moves on as at any end", async () => {
    const volumeAtPlay = new Map<HTMLMediaElement, number>();
    const playing = play.getMockImplementation() as (this: HTMLMediaElement) => Promise<void>;
    play.mockImplementation(function (this: HTMLMediaElement) {
      volumeAtPlay.set(this, this.volume);
      return playing.call(this);
    });
    const songs = [local("甲"), local("乙"), local("丙")];
    const first = await intoTheOverlap(songs);
    const second = holding("asset://乙")!;
    expect(second).toBeDefined();
    expect(second).not.toBe(first);
    expect(playedOn()).toContain(second);
    expect(playerStore.getState()).toMatchObject({ currentIndex: 1, currentTime: 0, playing: true });
    expect(playerStore.getState().recentSongs[0]?.song.id).toBe(songs[1].id);
    expect(getAudioElement()).toBe(second);
    expect(elements()[0]).toBe(second);
    // Both play: the first from its full level, the second from silence.
    expect(first.getAttribute("src")).toBe("asset://甲");
    expect(levels(first, second)).toEqual([1, 0]);
    // The second was silent when it was asked to play.
    expect(volumeAtPlay.get(second)).toBe(0);
    // Equal power: halfway both stand at cos 45° = sin 45°.
    advance(1500);
    expect(levels(first, second)).toEqual([0.7, 0.7]);
    advance(750);
    expect(levels(first, second)).toEqual([0.4, 0.9]);
    // Positions come from the song fading in.
    report(second, 2.2);
    expect(playerStore.getState().currentTime).toBe(2.2);
    advance(750 + FADE_STEP_MS);
    expect(levels(second)).toEqual([1]);
    expect(first.hasAttribute("src")).toBe(false);
  });

  it("a volume change during the overlap applies to both songs", async () => {
    const first = await intoTheOverlap([local("甲"), local("乙")]);
    const second = holding("asset://乙")!;
    advance(1500);
    act(() => playerStore.getState().setVolume(0.3));
    expect(first.volume).toBeCloseTo(0.3 * Math.SQRT1_2, 2);
    expect(second.volume).toBeCloseTo(0.3 * Math.SQRT1_2, 2);
    advance(1500 + FADE_STEP_MS);
    expect(second.volume).toBeCloseTo(0.3);
  });

  it("a cloud song fetched ahead fades in from the element that holds it", async () => {
    const first = await intoTheOverlap([cloud(1), cloud(2), cloud(3)], "blob:audio-1");
    const second = holding("blob:audio-2")!;
    expect(playedOn()).toContain(second);
    expect(getAudioElement()).toBe(second);
    expect(playerStore.getState().currentSong?.id).toBe(2);
    expect(first.getAttribute("src")).toBe("blob:audio-1");
    expect(levels(first, second)).toEqual([1, 0]);
    expect(fetchBinary.mock.calls.map(([path]) => path)).toEqual(["/api/songs/1/stream", "/api/songs/2/stream", "/api/songs/3/stream"]);
    advance(3000 + FADE_STEP_MS);
    expect(levels(second)).toEqual([1]);
    expect(first.hasAttribute("src")).toBe(false);
  });

  it("random play crossfades into the song it draws", async () => {
    playerStore.getState().setPlayMode("random");
    const first = await intoTheOverlap([local("甲"), local("乙")]);
    const second = holding("asset://乙")!;
    expect(second).toBeDefined();
    expect(playerStore.getState().currentIndex).toBe(1);
    expect(levels(first, second)).toEqual([1, 0]);
  });

  it.each([
    { name: "two songs of one album", songs: [local("甲", "同一张"), local("乙", "同一张")], setup: () => undefined },
    { name: "crossfade set to 0", songs: [local("甲"), local("乙")], setup: () => audioEffectsStore.getState().setCrossfadeSeconds(0) },
    { name: "single loop", songs: [local("甲"), local("乙")], setup: () => playerStore.getState().setPlayMode("single_loop") },
    { name: "the last song in sequential play", songs: [local("甲")], setup: () => playerStore.getState().setPlayMode("sequential") },
  ])("no overlap with $name: the song plays to its end", async ({ songs, setup }) => {
    setup();
    const first = await intoTheOverlap(songs);
    expect(playerStore.getState().currentIndex).toBe(0);
    expect(getAudioElement()).toBe(first);
    expect(elements().filter((element) => element.hasAttribute("src"))).toEqual([first]);
    expect(first.volume).toBeCloseTo(VOLUME);
  });

  it("two songs of one album crossfade once that is allowed", async () => {
    audioEffectsStore.getState().setGaplessWithinAlbum(false);
    await intoTheOverlap([local("甲", "同一张"), local("乙", "同一张")]);
    expect(playerStore.getState().currentIndex).toBe(1);
  });

  it.each([
    { name: "下一曲", change: () => playerStore.getState().playNext(), playing: "asset://丙" },
    { name: "a click on another song", change: () => playerStore.getState().playAt(0), playing: "asset://甲" },
    { name: "a pause", change: () => playerStore.getState().setPlaying(false), playing: "asset://乙" },
  ])("$name during the overlap stops the song fading out; the other plays at full volume", async ({ change, playing }) => {
    const first = await intoTheOverlap([local("甲"), local("乙"), local("丙")]);
    const second = holding("asset://乙")!;
    advance(1000);
    act(change);
    await settle();
    expect(first.hasAttribute("src")).toBe(false);
    expect(getAudioElement()).toBe(second);
    expect(second.getAttribute("src")).toBe(playing);
    expect(levels(first, second)).toEqual([1, 1]);
    advance(3000);
    expect(levels(second)).toEqual([1]);
  });

  it("the stop event silences both songs of the overlap", async () => {
    await intoTheOverlap([local("甲"), local("乙")]);
    advance(1000);
    act(() => void window.dispatchEvent(new Event(STOP_AUDIO_EVENT)));
    expect(elements().filter((element) => element.hasAttribute("src"))).toEqual([]);
    advance(3000);
    expect(elements().map((element) => element.volume)).toEqual([VOLUME, VOLUME]);
  });
});
