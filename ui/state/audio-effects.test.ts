import { beforeEach, describe, expect, it } from "vitest";
import {
  createAudioEffectsStore,
  EQ_CHOICES,
  EQ_FREQUENCIES,
  EQ_GAIN_LIMIT,
  EQ_PRESETS,
  EQUALIZER_KEY,
  LOUDNESS_KEY,
  CROSSFADE_KEY,
  readCrossfade,
  readEqualizer,
  readLoudnessMode,
} from "./audio-effects";

describe("equaliser presets", () => {
  it("are the eight named presets in order, then 自定义", () => {
    expect(EQ_CHOICES.map((choice) => choice.label)).toEqual(["平直", "流行", "摇滚", "古典", "爵士", "人声", "低音增强", "高音增强", "自定义"]);
  });

  it.each(EQ_PRESETS.map((preset) => [preset.label, preset] as const))("%s has a gain within ±12 dB for each of the ten bands", (_label, preset) => {
    expect(preset.gains).toHaveLength(EQ_FREQUENCIES.length);
    for (const gain of preset.gains) expect(Math.abs(gain)).toBeLessThanOrEqual(EQ_GAIN_LIMIT);
  });

  it.each(EQ_PRESETS.map((preset) => [preset.label, preset] as const))("%s lowers the signal by its largest lift", (_label, preset) => {
    expect(preset.preamp).toBe(0 - Math.max(0, ...preset.gains));
  });

  it("平直 changes nothing; the boosts lift their end of the range", () => {
    const byValue = Object.fromEntries(EQ_PRESETS.map((preset) => [preset.value, preset]));
    expect(byValue.flat.gains.every((gain) => gain === 0)).toBe(true);
    expect(byValue.flat.preamp).toBe(0);
    const bass = byValue.bassBoost.gains;
    const treble = byValue.trebleBoost.gains;
    expect(bass[0]).toBeGreaterThan(bass[9]);
    expect(treble[9]).toBeGreaterThan(treble[0]);
  });

  it("spans 31 Hz to 16 kHz", () => {
    expect(EQ_FREQUENCIES).toEqual([31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000]);
  });
});

describe("stored sound settings", () => {
  it.each<[string, string | null, ReturnType<typeof readEqualizer>]>([
    ["nothing stored", null, { enabled: false, preset: "flat", preamp: 0, gains: [0, 0, 0, 0, 0, 0, 0, 0, 0, 0] }],
    ["not JSON", "{", { enabled: false, preset: "flat", preamp: 0, gains: [0, 0, 0, 0, 0, 0, 0, 0, 0, 0] }],
    [
      "values out of range, an unknown preset, missing bands",
      JSON.stringify({ enabled: true, preset: "loud", preamp: -40, gains: [20, "3", null, 1.234] }),
      { enabled: true, preset: "flat", preamp: -12, gains: [12, 3, 0, 1.2, 0, 0, 0, 0, 0, 0] },
    ],
    ["a custom setting", JSON.stringify({ enabled: true, preset: "custom", preamp: -3, gains: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10] }), { enabled: true, preset: "custom", preamp: -3, gains: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10] }],
  ])("reads %s", (_name, raw, expected) => {
    expect(readEqualizer(raw)).toEqual(expected);
  });

  it.each<[string | null, string]>([
    [null, "off"],
    ["track", "track"],
    ["album", "album"],
    ["loud", "off"],
  ])("levelling mode %j reads as %s", (raw, expected) => {
    expect(readLoudnessMode(raw)).toBe(expected);
  });

  it.each<[string, string | null, ReturnType<typeof readCrossfade>]>([
    ["nothing stored", null, { seconds: 0, gaplessWithinAlbum: true }],
    ["not JSON", "[", { seconds: 0, gaplessWithinAlbum: true }],
    ["too long, a fraction, the album rule off", JSON.stringify({ seconds: 14.6, gaplessWithinAlbum: false }), { seconds: 10, gaplessWithinAlbum: false }],
    ["negative and not a number", JSON.stringify({ seconds: -3, gaplessWithinAlbum: "no" }), { seconds: 0, gaplessWithinAlbum: true }],
    ["a text number", JSON.stringify({ seconds: "3" }), { seconds: 3, gaplessWithinAlbum: true }],
  ])("crossfade reads %s", (_name, raw, expected) => {
    expect(readCrossfade(raw)).toEqual(expected);
  });

  describe("the store", () => {
    beforeEach(() => localStorage.clear());

    it("keeps a chosen preset, a moved band and the levelling mode across a restart", () => {
      const store = createAudioEffectsStore();
      store.getState().setEqualizerEnabled(true);
      store.getState().choosePreset("rock");
      expect(store.getState().equalizer).toMatchObject({ preset: "rock", gains: EQ_PRESETS[2].gains, preamp: EQ_PRESETS[2].preamp });
      store.getState().setBandGain(5, 30);
      store.getState().setLoudness("album");
      expect(store.getState().equalizer.preset).toBe("custom");
      expect(localStorage.getItem(LOUDNESS_KEY)).toBe("album");

      const restarted = createAudioEffectsStore();
      expect(restarted.getState().equalizer).toEqual({ ...store.getState().equalizer, gains: [...EQ_PRESETS[2].gains.slice(0, 5), 12, ...EQ_PRESETS[2].gains.slice(6)] });
      expect(restarted.getState().loudness).toBe("album");
      expect(JSON.parse(localStorage.getItem(EQUALIZER_KEY) ?? "{}").enabled).toBe(true);
    });

    it("keeps the crossfade length and the album rule across a restart", () => {
      const store = createAudioEffectsStore();
      expect(store.getState().crossfade).toEqual({ seconds: 0, gaplessWithinAlbum: true });
      store.getState().setCrossfadeSeconds(3.4);
      store.getState().setGaplessWithinAlbum(false);
      expect(JSON.parse(localStorage.getItem(CROSSFADE_KEY) ?? "{}")).toEqual({ seconds: 3, gaplessWithinAlbum: false });
      expect(createAudioEffectsStore().getState().crossfade).toEqual({ seconds: 3, gaplessWithinAlbum: false });
    });

    it("自定义 keeps the current bands; the pre-amplifier makes the setting custom", () => {
      const store = createAudioEffectsStore();
      store.getState().choosePreset("vocal");
      store.getState().choosePreset("custom");
      expect(store.getState().equalizer.gains).toEqual(EQ_PRESETS[5].gains);
      store.getState().choosePreset("flat");
      store.getState().setPreamp(-4.26);
      expect(store.getState().equalizer).toMatchObject({ preset: "custom", preamp: -4.3 });
    });
  });
});
