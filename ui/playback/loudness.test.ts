import { describe, expect, it } from "vitest";
import { DEFAULT_EQUALIZER, type AudioGains, type LoudnessMode } from "../state";
import { dbToLinear, DEFAULT_PRE_GAIN_DB, effectSettings, levellingGain, protectPeak } from "./loudness";

describe("gain arithmetic", () => {
  it.each<[number, number]>([
    [0, 1],
    [-6.0206, 0.5],
    [20, 10],
    [-20, 0.1],
  ])("%d dB is a linear gain of %d", (db, linear) => {
    expect(dbToLinear(db)).toBeCloseTo(linear, 4);
  });

  it.each<[string, number, number | undefined, number]>([
    ["a cut stays", 0.5, 0.9, 0.5],
    ["a lift that would clip the peak is capped", 2, 0.8, 1.25],
    ["a peak above full scale makes even 0 dB a cut", 1, 1.25, 0.8],
    ["an unknown peak allows no lift", 1.5, undefined, 1],
    ["a nonsense peak counts as unknown", 1.5, 0, 1],
  ])("%s", (_name, gain, peak, expected) => {
    expect(protectPeak(gain, peak)).toBeCloseTo(expected, 6);
  });
});

describe("levelling gain", () => {
  const both: AudioGains = { trackGain: -8, trackPeak: 0.9, albumGain: -6, albumPeak: 1 };
  it.each<[string, LoudnessMode, AudioGains | null, number]>([
    ["off leaves the song alone", "off", both, 1],
    ["by song: the track gain", "track", both, dbToLinear(-8)],
    ["by album: the album gain", "album", both, dbToLinear(-6)],
    ["by album without an album gain: the track gain", "album", { trackGain: -3, trackPeak: 0.5 }, dbToLinear(-3)],
    ["by song without a track gain: the album gain", "track", { albumGain: -2 }, dbToLinear(-2)],
    ["no values: the default pre-gain", "track", null, dbToLinear(DEFAULT_PRE_GAIN_DB)],
    ["no values by album: the default pre-gain", "album", {}, dbToLinear(DEFAULT_PRE_GAIN_DB)],
    ["a peak without a gain still protects the default", "track", { trackPeak: 4 }, 0.25],
    ["a lift is held to the track peak", "track", { trackGain: 6, trackPeak: 0.7 }, 1 / 0.7],
    ["a lift by album is held to the album peak", "album", { albumGain: 10, albumPeak: 0.5, trackPeak: 0.25 }, 2],
    ["a lift without any peak is not made", "album", { albumGain: 4 }, 1],
  ])("%s", (_name, mode, gains, expected) => {
    expect(levellingGain(mode, gains)).toBeCloseTo(expected, 6);
  });

  it("no peak-protected gain lets a sample of the stated peak pass full scale", () => {
    for (const gain of [-10, 0, 3, 12]) {
      for (const peak of [0.1, 0.5, 0.99, 1.3]) {
        expect(levellingGain("track", { trackGain: gain, trackPeak: peak }) * peak).toBeLessThanOrEqual(1 + 1e-12);
      }
    }
  });
});

describe("effect settings", () => {
  it("with the equaliser and levelling off, nothing is done", () => {
    expect(effectSettings(DEFAULT_EQUALIZER, "off", { trackGain: -5 })).toEqual({ gain: 1, bands: null });
  });

  it("the equaliser adds its pre-amplifier to the levelling gain and gives its bands", () => {
    const equalizer = { ...DEFAULT_EQUALIZER, enabled: true, preamp: -6, gains: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10] };
    const settings = effectSettings(equalizer, "track", { trackGain: -4, trackPeak: 0.5 });
    expect(settings.gain).toBeCloseTo(dbToLinear(-10), 6);
    expect(settings.bands).toEqual(equalizer.gains);
  });
});
