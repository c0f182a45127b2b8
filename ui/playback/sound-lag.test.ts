import { describe, expect, it } from "vitest";
import { followSoundLag, heardTime, soundLag } from "./sound-lag";

/** A media element whose position, pause state and clock the test sets. */
function fakeElement() {
  const element = document.createElement("audio");
  const state = { currentTime: 0, paused: true, ended: false };
  Object.defineProperty(element, "currentTime", { get: () => state.currentTime, set: (value: number) => void (state.currentTime = value) });
  Object.defineProperty(element, "paused", { get: () => state.paused });
  Object.defineProperty(element, "ended", { get: () => state.ended });
  const fire = (type: string) => element.dispatchEvent(new Event(type));
  return { element, state, fire };
}

let now = 0;

function clockAt(ms: number) {
  now = ms;
}

describe("sound lag", () => {
  it("is none for an element without a graph", () => {
    const { element, state } = fakeElement();
    state.currentTime = 5;
    expect(soundLag(element)).toBe(0);
    expect(heardTime(element)).toBe(5);
  });

  it("is the position handed over beyond the time played since the start", () => {
    const { element, state, fire } = fakeElement();
    followSoundLag(element, () => now / 1000);
    clockAt(1_000);
    state.paused = false;
    fire("play");
    clockAt(1_050);
    fire("playing");
    // 20 ms after the sound starts the pipeline has handed over 1.15 s.
    clockAt(1_070);
    state.currentTime = 1.17;
    fire("timeupdate");
    expect(soundLag(element)).toBeCloseTo(1.15, 3);
    clockAt(2_070);
    state.currentTime = 2.17;
    expect(heardTime(element)).toBeCloseTo(1.02, 3);
  });

  it("keeps the lead across a pause and lets it go with a seek or a new file", () => {
    const { element, state, fire } = fakeElement();
    followSoundLag(element, () => now / 1000);
    clockAt(0);
    state.paused = false;
    fire("play");
    fire("playing");
    clockAt(500);
    state.currentTime = 1.5;
    fire("timeupdate");
    state.paused = true;
    fire("pause");
    clockAt(9_000);
    state.paused = false;
    fire("play");
    fire("playing");
    clockAt(9_500);
    state.currentTime = 2;
    expect(soundLag(element)).toBeCloseTo(1, 3);
    state.currentTime = 40;
    fire("seeking");
    // The pipeline hands a second over before it says the seek is done.
    state.currentTime = 41;
    fire("seeked");
    expect(soundLag(element)).toBeCloseTo(1, 3);
    fire("emptied");
    state.currentTime = 0;
    expect(heardTime(element)).toBe(0);
  });
});
