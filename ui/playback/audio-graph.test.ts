import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { audioGraphFor, IDLE_SUSPEND_MS, OUTPUT_START_S, resumeAudioGraph, startAudioGraph } from "./audio-graph";

class FakeNode {
  connect(node: FakeNode) {
    return node;
  }
  disconnect() {}
}

/** A context whose suspend and resume take effect a moment after they are asked for, as in an engine. */
class FakeContext extends EventTarget {
  /** The state the next context starts in: "suspended" until a user gesture lets one start. */
  static starting: AudioContextState = "running";
  state: AudioContextState = FakeContext.starting;
  currentTime = 0;
  destination = new FakeNode();
  asked: ("suspend" | "resume")[] = [];
  private become(state: AudioContextState) {
    if (this.state === state) return;
    this.state = state;
    this.dispatchEvent(new Event("statechange"));
  }
  createMediaElementSource() {
    return new FakeNode();
  }
  createAnalyser() {
    return Object.assign(new FakeNode(), { fftSize: 2048, smoothingTimeConstant: 0.8 });
  }
  createGain() {
    return Object.assign(new FakeNode(), { gain: { value: 1 } });
  }
  suspend() {
    this.asked.push("suspend");
    return Promise.resolve().then(() => this.become("suspended"));
  }
  resume() {
    this.asked.push("resume");
    return Promise.resolve().then(() => this.become("running"));
  }
  close() {
    return Promise.resolve();
  }
}

/** An element whose `paused` the test sets, with the events playback would send. */
function element(paused: boolean) {
  const audio = document.createElement("audio");
  let isPaused = paused;
  let position = 0;
  Object.defineProperty(audio, "paused", { get: () => isPaused });
  Object.defineProperty(audio, "currentTime", {
    get: () => position,
    set: (value: number) => void (position = value),
  });
  return {
    audio,
    /** Given a song, as the player loads one. */
    load(address: string) {
      audio.setAttribute("src", address);
      audio.dispatchEvent(new Event("loadstart"));
    },
    /** Its pipeline has moved on to `at` while paused (what it handed over). */
    handOver(at: number) {
      position = at;
    },
    play() {
      isPaused = false;
      audio.dispatchEvent(new Event("play"));
    },
    pause() {
      isPaused = true;
      audio.dispatchEvent(new Event("pause"));
    },
  };
}

/** The context of the graph made for `audio`. */
function contextOf(audio: HTMLMediaElement): FakeContext {
  return audioGraphFor(audio)?.context as unknown as FakeContext;
}

async function flush() {
  for (let i = 0; i < 3; i += 1) await Promise.resolve();
}

describe("an audio graph's context while its element waits", () => {
  const original = globalThis.AudioContext;
  beforeEach(() => {
    vi.useFakeTimers();
    FakeContext.starting = "running";
    globalThis.AudioContext = FakeContext as unknown as typeof AudioContext;
  });
  afterEach(() => {
    vi.useRealTimers();
    globalThis.AudioContext = original;
  });

  it("is suspended once the element has stayed paused for a while, and runs again as it plays", async () => {
    const { audio, play } = element(true);
    const context = contextOf(audio);
    vi.advanceTimersByTime(IDLE_SUSPEND_MS - 1);
    expect(context.asked).toEqual([]);
    vi.advanceTimersByTime(1);
    await flush();
    expect(context.state).toBe("suspended");
    play();
    await flush();
    expect(context.state).toBe("running");
  });

  it("keeps running while the element plays, and after a pause shorter than the wait", async () => {
    const { audio, play, pause } = element(false);
    const context = contextOf(audio);
    vi.advanceTimersByTime(IDLE_SUSPEND_MS * 5);
    pause();
    vi.advanceTimersByTime(IDLE_SUSPEND_MS - 1);
    play();
    vi.advanceTimersByTime(IDLE_SUSPEND_MS * 5);
    await flush();
    expect(context.asked).toEqual([]);
    expect(context.state).toBe("running");
  });

  it("keeps running while a paused element holds a song: what it handed over would be lost", async () => {
    const { audio, load, pause, play } = element(false);
    const context = contextOf(audio);
    load("blob:song");
    play();
    pause();
    vi.advanceTimersByTime(IDLE_SUSPEND_MS * 5);
    await flush();
    expect(context.asked).toEqual([]);
  });

  it("runs again as the element is given a song", async () => {
    const { audio, load } = element(true);
    const context = contextOf(audio);
    vi.advanceTimersByTime(IDLE_SUSPEND_MS);
    await flush();
    expect(context.state).toBe("suspended");
    load("blob:next");
    await flush();
    expect(context.state).toBe("running");
    vi.advanceTimersByTime(IDLE_SUSPEND_MS * 5);
    await flush();
    expect(context.state).toBe("running");
  });

  it.each<[string, number | null, number]>([
    ["from its start", null, 0],
    ["from where it was sent", 42, 42],
  ])("the first start of a context waits for its output, and says where the song loaded before starts: %s", async (_name, seekTo, expected) => {
    FakeContext.starting = "suspended";
    const { audio, load, handOver } = element(true);
    const context = contextOf(audio);
    load("file:///song.flac");
    if (seekTo !== null) {
      audio.currentTime = seekTo;
      audio.dispatchEvent(new Event("seeking"));
    }
    handOver(expected + 1.07);
    // The user's play: the context starts.
    const starting = startAudioGraph(audio);
    expect(starting?.from).toBe(expected);
    expect(startAudioGraph(audio)).toBe(starting);
    let running = false;
    void starting?.running.then(() => (running = true));
    await flush();
    expect(context.state).toBe("running");
    context.currentTime = OUTPUT_START_S - 0.01;
    await vi.advanceTimersByTimeAsync(200);
    expect(running).toBe(false);
    context.currentTime = OUTPUT_START_S;
    await vi.advanceTimersByTimeAsync(200);
    expect(running).toBe(true);
    // From then on the context resumes as usual.
    expect(startAudioGraph(audio)).toBeNull();
  });

  it("a context that has run before has no first start", () => {
    const { audio } = element(true);
    contextOf(audio);
    expect(startAudioGraph(audio)).toBeNull();
    expect(startAudioGraph(document.createElement("audio"))).toBeNull();
  });

  it("runs again when asked ahead of a start, and goes idle again when the start does not come", async () => {
    const { audio } = element(true);
    const context = contextOf(audio);
    vi.advanceTimersByTime(IDLE_SUSPEND_MS);
    await flush();
    resumeAudioGraph(audio);
    await flush();
    expect(context.state).toBe("running");
    vi.advanceTimersByTime(IDLE_SUSPEND_MS);
    await flush();
    expect(context.state).toBe("suspended");
  });

  it("a resume asked while a suspension is still on its way wins", async () => {
    const { audio, play } = element(true);
    const context = contextOf(audio);
    vi.advanceTimersByTime(IDLE_SUSPEND_MS);
    // The state still reads "running": the suspension has not happened yet.
    expect(context.state).toBe("running");
    play();
    await flush();
    expect(context.asked).toEqual(["suspend", "resume"]);
    expect(context.state).toBe("running");
  });
});
