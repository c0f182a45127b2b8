import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { audioGraphFor, IDLE_SUSPEND_MS, resumeAudioGraph } from "./audio-graph";

class FakeNode {
  connect(node: FakeNode) {
    return node;
  }
  disconnect() {}
}

/** A context whose suspend and resume take effect a moment after they are asked for, as in an engine. */
class FakeContext {
  static made: FakeContext[] = [];
  state: AudioContextState = "running";
  currentTime = 0;
  destination = new FakeNode();
  asked: ("suspend" | "resume")[] = [];
  constructor() {
    FakeContext.made.push(this);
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
    return Promise.resolve().then(() => void (this.state = "suspended"));
  }
  resume() {
    this.asked.push("resume");
    return Promise.resolve().then(() => void (this.state = "running"));
  }
  close() {
    return Promise.resolve();
  }
}

/** An element whose `paused` the test sets, with the events playback would send. */
function element(paused: boolean) {
  const audio = document.createElement("audio");
  let isPaused = paused;
  Object.defineProperty(audio, "paused", { get: () => isPaused });
  return {
    audio,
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
