import { describe, expect, it } from "vitest";
import { analyserFor, hasAudioGraph } from "./audio-graph";
import { CALM_FRAME_CYCLE, EFFECT_TURN, FRAME_CYCLE, isFrameTurn, LYRIC_TURN, RECORD_TURN, setFrameCycle } from "./immersive-frames";
import { createFishTank, stepFishTank } from "./fish-tank";
import { advanceTravel, buildingHeight, streakAt, windowLit } from "./neon-city";
import {
  barGeometry,
  BAR_COUNT,
  drawSpectrum,
  levelsFromFrequencies,
  newSmoothedLevels,
  smoothLevels,
  spectrumTop,
  syntheticLevels,
  type SpectrumPaint,
} from "./frequency-bars";

describe("spectrum levels", () => {
  it.each<[string, number, number]>([
    ["silence sits on the floor", 0, -80],
    ["full bins reach 0 dB", 255, 0],
    // (128 ÷ 255)^0.7 × 80 − 80
    ["half level is lifted by the 0.7 power", 128, -80 + (128 / 255) ** 0.7 * 80],
  ])("%s", (_name, bin, level) => {
    const levels = levelsFromFrequencies(new Uint8Array(128).fill(bin));
    expect(levels).toHaveLength(BAR_COUNT);
    for (const value of levels) expect(value).toBeCloseTo(level, 5);
  });

  it("bar i averages bins 2i and 2i + 1", () => {
    const bins = new Uint8Array(128);
    bins[6] = 255;
    bins[7] = 0;
    const levels = levelsFromFrequencies(bins);
    expect(levels[3]).toBeCloseTo(-80 + (127.5 / 255) ** 0.7 * 80, 5);
    expect(levels[2]).toBe(-80);
    expect(levels[4]).toBe(-80);
  });

  it.each<[boolean, number, number]>([
    // paused: 0.08 ± 0.08 clamped at 0.03 → at most 0.16
    [false, -80 + 0.03 * 80, -80 + 0.16 * 80],
    [true, -80 + 0.03 * 80, -80 + 0.95 * 80],
  ])("without an analyser, playing %s ripples within its bounds", (playing, low, high) => {
    for (const time of [0, 500, 1234, 98765]) {
      for (const value of syntheticLevels(time, playing)) {
        expect(value).toBeGreaterThanOrEqual(low - 1e-4);
        expect(value).toBeLessThanOrEqual(high + 1e-4);
      }
    }
  });

  it("smoothed levels move 40 % of the way each frame from the floor", () => {
    const smoothed = newSmoothedLevels();
    const target = new Float32Array(BAR_COUNT).fill(0);
    smoothLevels(smoothed, target);
    expect(smoothed[0]).toBeCloseTo(-48, 4);
    smoothLevels(smoothed, target);
    expect(smoothed[0]).toBeCloseTo(-28.8, 4);
  });

  it.each<[string, number, number]>([
    // 1 − 0.6³ of the way from −80 to 0
    ["a drawing every third 60 Hz frame moves three frames' worth", 1 / 20, -80 * 0.6 ** 3],
    ["a stalled window moves six frames' worth at most", 2, -80 * 0.6 ** 6],
    ["no time, no move", 0, -80],
  ])("%s", (_name, seconds, expected) => {
    const smoothed = smoothLevels(newSmoothedLevels(), new Float32Array(BAR_COUNT).fill(0), seconds);
    expect(smoothed[0]).toBeCloseTo(expected, 4);
  });

  it.each<[string, number, number, { x: number; width: number; height: number; y: number }]>([
    // 640 × 200 at ratio 1: bar width 10, base line 192, tallest (192 − 4) × 0.55 = 103.4
    ["a full bar", 0, 1, { x: 1, width: 8, height: 103.4, y: 88.6 }],
    ["a silent bar keeps 2 px", -80, 1, { x: 1, width: 8, height: 2, y: 190 }],
    ["ratio 2 doubles the pixel sizes", -80, 2, { x: 2, width: 6, height: 4, y: 180 }],
  ])("%s", (_name, level, ratio, expected) => {
    const bar = barGeometry(0, level, 640, 200, ratio);
    expect(bar.x).toBeCloseTo(expected.x, 5);
    expect(bar.width).toBeCloseTo(expected.width, 5);
    expect(bar.height).toBeCloseTo(expected.height, 5);
    expect(bar.y).toBeCloseTo(expected.y, 5);
  });
});

describe("fish tank", () => {
  it("caps a stalled frame at 0.1 s and slows to 0.28 while paused", () => {
    const playing = createFishTank(400, 200);
    const paused = createFishTank(400, 200);
    const start = playing.fish[0].x;
    stepFishTank(playing, 3, 0, true);
    stepFishTank(paused, 0.1, 0, false);
    expect(playing.fish[0].x - start).toBeCloseTo(18 * 0.1, 5);
    expect(paused.fish[0].x - start).toBeCloseTo(18 * 0.1 * 0.28, 5);
    // Bubbles rise only while playing.
    expect(paused.bubbles[0].y).toBe(createFishTank(400, 200).bubbles[0].y);
    expect(playing.bubbles[0].y).toBeLessThan(paused.bubbles[0].y);
  });

  it("a fish bobs as far in one drawing every third frame as in three drawings a frame apart", () => {
    const once = createFishTank(400, 200);
    const thrice = createFishTank(400, 200);
    stepFishTank(once, 3 / 60, 500, true);
    for (let n = 0; n < 3; n += 1) stepFishTank(thrice, 1 / 60, 500, true);
    const bob = Math.sin(500 * 0.0015 + 0.1) * 0.45 * 3;
    expect(once.fish[0].y - createFishTank(400, 200).fish[0].y).toBeCloseTo(bob, 5);
    expect(once.fish[0].y).toBeCloseTo(thrice.fish[0].y, 5);
  });

  it("a fish three body sizes off screen comes back from the other side at a height within the band", () => {
    const tank = createFishTank(400, 200);
    tank.fish[0].x = 400 + 17 * 3 + 0.1;
    tank.fish[1].x = -15 * 3 - 0.1;
    stepFishTank(tank, 0.016, 0, true, () => 1);
    expect(tank.fish[0].x).toBe(-17 * 3);
    expect(tank.fish[1].x).toBe(400 + 15 * 3);
    expect(tank.fish[0].y).toBeCloseTo(200 * 0.78, 5);
  });

  it("a bubble above y = 10 starts again at the bottom", () => {
    const tank = createFishTank(400, 200);
    tank.bubbles[0].y = 10.1;
    stepFishTank(tank, 0.05, 0, true, () => 0);
    expect(tank.bubbles[0].y).toBe(196);
    expect(tank.bubbles[0].originX).toBeCloseTo(40, 5);
  });
});

describe("neon skyline", () => {
  it.each<[number, boolean, number]>([
    [1, true, 22 * 0.1],
    [0.02, true, 22 * 0.02],
    [0.02, false, 6 * 0.02],
    [-1, true, 0],
  ])("a step of %s s while playing %s travels %s", (dt, playing, expected) => {
    expect(advanceTravel(0, dt, playing)).toBeCloseTo(expected, 6);
  });

  it("buildings and windows follow their counters", () => {
    expect([0, 1, 2, 17].map(buildingHeight)).toEqual([28, 59, 32, 33]);
    expect(windowLit(0, 0, 0)).toBe(false);
    expect(windowLit(0, 1, 0)).toBe(true);
    expect(windowLit(0, 0, 700)).toBe(true);
    expect(windowLit(0, 0, 2100)).toBe(false);
  });

  it("streaks stay below the horizon and wrap around the width", () => {
    for (let k = 0; k < 24; k += 1) {
      for (const travel of [0, 500, 123456]) {
        const streak = streakAt(k, travel, 600, 200);
        expect(streak.y).toBeGreaterThanOrEqual(144);
        expect(streak.y).toBeLessThanOrEqual(200);
        expect(streak.x).toBeGreaterThanOrEqual(-streak.length);
        expect(streak.x).toBeLessThan(600);
      }
    }
    expect(streakAt(3, 0, 600, 200).colour).toBe("rgba(0, 245, 212, 0.42)"); // phase 1.11
    expect(streakAt(1, 0, 600, 200).colour).toBe("rgba(255, 66, 190, 0.34)"); // phase 0.37
  });
});

describe("audio graph", () => {
  class FakeNode {
    connected: unknown[] = [];
    connect(node: unknown) {
      this.connected.push(node);
    }
  }
  function fakeContextClass(log: { contexts: number; sources: number }, failOnSource = false) {
    return class {
      state = "suspended";
      destination = new FakeNode();
      constructor() {
        log.contexts += 1;
      }
      createMediaElementSource() {
        if (failOnSource) throw new DOMException("already connected", "InvalidStateError");
        log.sources += 1;
        return new FakeNode();
      }
      createAnalyser() {
        return Object.assign(new FakeNode(), { fftSize: 2048, smoothingTimeConstant: 0.8 });
      }
      createGain() {
        return Object.assign(new FakeNode(), { gain: { value: 1 } });
      }
      resume() {
        this.state = "running";
        return Promise.resolve();
      }
      suspend() {
        this.state = "suspended";
        return Promise.resolve();
      }
      addEventListener() {}
      close() {
        return Promise.resolve();
      }
    };
  }

  it("connects an element once however often the analyser is asked for", () => {
    const log = { contexts: 0, sources: 0 };
    const original = globalThis.AudioContext;
    globalThis.AudioContext = fakeContextClass(log) as unknown as typeof AudioContext;
    try {
      const element = document.createElement("audio");
      const first = analyserFor(element);
      const second = analyserFor(element);
      expect(first).not.toBeNull();
      expect(second).toBe(first);
      expect(first?.fftSize).toBe(256);
      expect(first?.smoothingTimeConstant).toBe(0.31);
      expect(log).toEqual({ contexts: 1, sources: 1 });
      expect(hasAudioGraph(element)).toBe(true);
      analyserFor(document.createElement("audio"));
      expect(log).toEqual({ contexts: 2, sources: 2 });
    } finally {
      globalThis.AudioContext = original;
    }
  });

  it.each<[string, boolean]>([
    ["without Web Audio", false],
    ["when connecting fails", true],
  ])("gives no analyser %s and does not try again", (_name, withContext) => {
    const log = { contexts: 0, sources: 0 };
    const original = globalThis.AudioContext;
    globalThis.AudioContext = (withContext ? fakeContextClass(log, true) : undefined) as unknown as typeof AudioContext;
    try {
      const element = document.createElement("audio");
      expect(analyserFor(element)).toBeNull();
      expect(analyserFor(element)).toBeNull();
      expect(log.contexts).toBe(withContext ? 1 : 0);
      expect(hasAudioGraph(element)).toBe(false);
    } finally {
      globalThis.AudioContext = original;
    }
  });
});

describe("frame turns", () => {
  it.each([FRAME_CYCLE, CALM_FRAME_CYCLE])(
    "in a cycle of %s frames every callback of one frame agrees on its turn, and the effect, the record and the lyrics each get one frame a cycle, never the same",
    (frames) => {
      setFrameCycle(frames);
      try {
        // In each frame the effect's loop runs, then the record's and the lyrics'.
        const times = Array.from({ length: 4 * frames }, (_, n) => 2000 + frames * 1000 + n * 16.7);
        const turns = times.map((time) => [
          isFrameTurn(time, EFFECT_TURN),
          isFrameTurn(time, RECORD_TURN),
          isFrameTurn(time, LYRIC_TURN),
          isFrameTurn(time, EFFECT_TURN),
        ]);
        expect(turns.every(([effect, record, lyric, again]) => Number(effect) + Number(record) + Number(lyric) <= 1 && effect === again)).toBe(true);
        for (const slot of [0, 1, 2]) {
          const shown = turns.flatMap((turn, n) => (turn[slot] ? [n] : []));
          expect(shown).toHaveLength(4);
          expect(shown.slice(1).map((frame, n) => frame - shown[n])).toEqual([frames, frames, frames]);
        }
      } finally {
        setFrameCycle(FRAME_CYCLE);
      }
    },
  );
});

describe("spectrum drawing", () => {
  function recordingContext() {
    const cleared: number[][] = [];
    const context = {
      cleared,
      fillStyle: "",
      clearRect: (...rect: number[]) => cleared.push(rect),
      beginPath: () => undefined,
      moveTo: () => undefined,
      arcTo: () => undefined,
      closePath: () => undefined,
      fill: () => undefined,
      drawImage: () => undefined,
    };
    return context;
  }
  const paint = (): SpectrumPaint => ({
    width: 640,
    height: 200,
    ratio: 1,
    fill: {} as CanvasGradient,
    glow: {} as CanvasImageSource,
    glowSize: 14,
    drawnTop: 0,
  });
  const loud = new Float32Array(BAR_COUNT).fill(0);
  const quiet = new Float32Array(BAR_COUNT).fill(-80);

  it("clears only the band under the taller of the last and the new bars, so no old bar is left behind", () => {
    const context = recordingContext();
    const held = paint();
    for (const levels of [quiet, loud, quiet, quiet]) drawSpectrum(context as unknown as CanvasRenderingContext2D, levels, held);
    const quietTop = spectrumTop(quiet, 640, 200, 1);
    const loudTop = spectrumTop(loud, 640, 200, 1);
    // a full bar reaches y = 88.6, its glow 6.75 px higher
    expect(loudTop).toBe(80);
    expect(quietTop).toBeGreaterThan(loudTop);
    expect(context.cleared).toEqual([
      [0, 0, 640, 200],
      [0, loudTop, 640, 200 - loudTop],
      [0, loudTop, 640, 200 - loudTop],
      [0, quietTop, 640, 200 - quietTop],
    ]);
  });
});
