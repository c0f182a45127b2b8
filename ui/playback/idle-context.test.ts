import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SUSPEND_AFTER_MS, suspendWhileIdle, type SuspendableContext } from "./idle-context";

/** A media element whose pause state the test sets, and a context that counts its suspensions. */
function setUp(paused: boolean, held = 0) {
  const element = document.createElement("audio");
  const state = { paused };
  Object.defineProperty(element, "paused", { get: () => state.paused });
  const context = { state: "running" as AudioContextState, suspensions: 0 };
  const suspendable: SuspendableContext = {
    get state() {
      return context.state;
    },
    suspend() {
      context.suspensions += 1;
      context.state = "suspended";
      return Promise.resolve();
    },
  };
  const rest = suspendWhileIdle(element, suspendable, () => held);
  const pause = () => {
    state.paused = true;
    element.dispatchEvent(new Event("pause"));
  };
  const play = () => {
    state.paused = false;
    element.dispatchEvent(new Event("play"));
  };
  return { context, pause, play, rest };
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("an idle element's audio context", () => {
  it("is suspended once its element has stayed paused, not before", () => {
    const { context, play, pause } = setUp(false);
    play();
    pause();
    vi.advanceTimersByTime(SUSPEND_AFTER_MS - 1);
    expect(context.suspensions).toBe(0);
    vi.advanceTimersByTime(1);
    expect(context.suspensions).toBe(1);
  });

  it("waits for the sound its graph still holds as the element pauses", () => {
    const { context, pause } = setUp(false, 1.2);
    pause();
    vi.advanceTimersByTime(SUSPEND_AFTER_MS + 1_199);
    expect(context.suspensions).toBe(0);
    vi.advanceTimersByTime(1);
    expect(context.suspensions).toBe(1);
  });

  it.each([
    ["plays on within the wait (the next song in the same element)", 10],
    ["plays on just before the wait is over", SUSPEND_AFTER_MS - 1],
  ])("keeps running when its element %s", (_, after) => {
    const { context, play, pause } = setUp(false);
    pause();
    vi.advanceTimersByTime(after);
    play();
    vi.advanceTimersByTime(SUSPEND_AFTER_MS * 10);
    expect(context.suspensions).toBe(0);
  });

  it("idles from the start for an element given its graph before its first song", () => {
    const { context } = setUp(true);
    vi.advanceTimersByTime(SUSPEND_AFTER_MS);
    expect(context.suspensions).toBe(1);
  });

  it("leaves a context that is not running alone", () => {
    const { context, pause } = setUp(false);
    context.state = "suspended";
    pause();
    vi.advanceTimersByTime(SUSPEND_AFTER_MS);
    expect(context.suspensions).toBe(0);
  });

  it("is suspended again after a later pause, each pause counting from its own start", () => {
    const { context, play, pause } = setUp(false);
    pause();
    vi.advanceTimersByTime(SUSPEND_AFTER_MS);
    context.state = "running";
    play();
    vi.advanceTimersByTime(60_000);
    pause();
    vi.advanceTimersByTime(SUSPEND_AFTER_MS - 1);
    expect(context.suspensions).toBe(1);
    vi.advanceTimersByTime(1);
    expect(context.suspensions).toBe(2);
  });

  it("rests again after being woken while its element stays paused, unless the element plays", () => {
    const { context, pause, play, rest } = setUp(false);
    pause();
    vi.advanceTimersByTime(SUSPEND_AFTER_MS);
    // Woken for a song loaded ahead into the paused element.
    context.state = "running";
    rest();
    vi.advanceTimersByTime(SUSPEND_AFTER_MS);
    expect(context.suspensions).toBe(2);
    // Woken shortly before the hand-over, then played.
    context.state = "running";
    rest();
    vi.advanceTimersByTime(900);
    play();
    rest();
    vi.advanceTimersByTime(SUSPEND_AFTER_MS * 10);
    expect(context.suspensions).toBe(2);
  });
});
