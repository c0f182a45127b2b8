/**
 * The listener's sound settings: the ten-band equaliser with its pre-amplifier
 * and presets, and loudness levelling. The settings tab and the player bar's
 * menu edit them; playback applies them to every media element it plays
 * through. Both are kept in local storage and read back at start.
 */
import { create } from "zustand";
import { storedSetting, writeSetting } from "./preferences";

export const EQUALIZER_KEY = "music.audio.equalizer";
export const LOUDNESS_KEY = "music.audio.loudness";
export const CROSSFADE_KEY = "music.audio.crossfade";

/** The longest crossfade, in seconds; 0 turns crossfading off (the songs then follow gaplessly). */
export const CROSSFADE_MAX_SECONDS = 10;

export interface CrossfadeSettings {
  /** Whole seconds the ending song and the next one overlap, 0 to 10. */
  seconds: number;
  /** No overlap between two songs of the same album (their transitions are part of the music). */
  gaplessWithinAlbum: boolean;
}

export const DEFAULT_CROSSFADE: CrossfadeSettings = { seconds: 0, gaplessWithinAlbum: true };

/** Centre frequencies of the bands in Hz; the first is a low shelf, the last a high shelf. */
export const EQ_FREQUENCIES = [31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000] as const;
/** The most a band or the pre-amplifier lifts or cuts, in dB. */
export const EQ_GAIN_LIMIT = 12;

export type EqualizerPresetId = "flat" | "pop" | "rock" | "classical" | "jazz" | "vocal" | "bassBoost" | "trebleBoost";
export type EqualizerChoice = EqualizerPresetId | "custom";

export interface EqualizerPreset {
  value: EqualizerPresetId;
  label: string;
  /** dB per band, in the order of `EQ_FREQUENCIES`. */
  gains: readonly number[];
  /** dB; lowers the signal by the preset's largest lift so that the lift does not clip. */
  preamp: number;
}

function preset(value: EqualizerPresetId, label: string, gains: number[]): EqualizerPreset {
  return { value, label, gains, preamp: 0 - Math.max(0, ...gains) };
}

export const EQ_PRESETS: readonly EqualizerPreset[] = [
  preset("flat", "平直", [0, 0, 0, 0, 0, 0, 0, 0, 0, 0]),
  preset("pop", "流行", [-1, 1, 3, 4, 3, 0, -1, -1, 1, 2]),
  preset("rock", "摇滚", [5, 4, 2, -1, -2, -1, 2, 3, 4, 4]),
  preset("classical", "古典", [4, 3, 2, 0, -1, -1, 0, 2, 3, 4]),
  preset("jazz", "爵士", [3, 2, 1, 2, -1, -1, 0, 1, 2, 3]),
  preset("vocal", "人声", [-2, -2, -1, 1, 3, 4, 4, 2, 0, -1]),
  preset("bassBoost", "低音增强", [7, 6, 4, 2, 0, 0, 0, 0, 0, 0]),
  preset("trebleBoost", "高音增强", [0, 0, 0, 0, 0, 1, 2, 4, 6, 7]),
];

/** Every choice of the preset menu, the presets in order and then "自定义". */
export const EQ_CHOICES: readonly { value: EqualizerChoice; label: string }[] = [
  ...EQ_PRESETS.map(({ value, label }) => ({ value, label })),
  { value: "custom", label: "自定义" },
];

export interface EqualizerSettings {
  enabled: boolean;
  preset: EqualizerChoice;
  /** dB. */
  preamp: number;
  /** dB per band, ten values. */
  gains: number[];
}

export type LoudnessMode = "off" | "track" | "album";

/**
 * dB for songs without gain values while levelling is on. Levelled songs of
 * today's masters mostly come out 5 to 10 dB lower than they were made, so
 * untagged songs play lower too, instead of jumping out between them.
 */
export const DEFAULT_PRE_GAIN_DB = -6;

export const LOUDNESS_MODES: readonly { value: LoudnessMode; label: string }[] = [
  { value: "off", label: "关闭" },
  { value: "track", label: "按歌曲" },
  { value: "album", label: "按专辑" },
];

export const DEFAULT_EQUALIZER: EqualizerSettings = { enabled: false, preset: "flat", preamp: 0, gains: EQ_FREQUENCIES.map(() => 0) };

/** A dB value kept within ±12 and to one decimal; anything not a number is 0. */
export function clampGain(value: unknown): number {
  const number = typeof value === "number" ? value : Number(value);
  if (!Number.isFinite(number)) return 0;
  return Math.round(Math.min(EQ_GAIN_LIMIT, Math.max(-EQ_GAIN_LIMIT, number)) * 10) / 10;
}

function isChoice(value: unknown): value is EqualizerChoice {
  return EQ_CHOICES.some((choice) => choice.value === value);
}

/** The stored record, every field checked; the default for anything missing or unreadable. */
export function readEqualizer(raw: string | null): EqualizerSettings {
  if (!raw) return { ...DEFAULT_EQUALIZER, gains: [...DEFAULT_EQUALIZER.gains] };
  let record: Partial<Record<keyof EqualizerSettings, unknown>>;
  try {
    const parsed: unknown = JSON.parse(raw);
    record = parsed && typeof parsed === "object" ? (parsed as typeof record) : {};
  } catch {
    record = {};
  }
  const stored = Array.isArray(record.gains) ? record.gains : [];
  return {
    enabled: record.enabled === true,
    preset: isChoice(record.preset) ? record.preset : "flat",
    preamp: clampGain(record.preamp ?? 0),
    gains: EQ_FREQUENCIES.map((_, band) => clampGain(stored[band] ?? 0)),
  };
}

export function readLoudnessMode(raw: string | null): LoudnessMode {
  return raw === "track" || raw === "album" ? raw : "off";
}

/** Whole seconds within 0 to 10; anything not a number is 0 (off). */
export function clampCrossfadeSeconds(value: unknown): number {
  const number = typeof value === "number" ? value : Number(value);
  if (!Number.isFinite(number)) return 0;
  return Math.round(Math.min(CROSSFADE_MAX_SECONDS, Math.max(0, number)));
}

/** The stored record, every field checked; the default for anything missing or unreadable. */
export function readCrossfade(raw: string | null): CrossfadeSettings {
  if (!raw) return { ...DEFAULT_CROSSFADE };
  let record: Partial<Record<keyof CrossfadeSettings, unknown>> = {};
  try {
    const parsed: unknown = JSON.parse(raw);
    if (parsed && typeof parsed === "object") record = parsed as typeof record;
  } catch {
    // unreadable: the defaults
  }
  return {
    seconds: clampCrossfadeSeconds(record.seconds ?? 0),
    gaplessWithinAlbum: record.gaplessWithinAlbum !== false,
  };
}

export interface AudioEffectsState {
  equalizer: EqualizerSettings;
  loudness: LoudnessMode;
  crossfade: CrossfadeSettings;
  setEqualizerEnabled(on: boolean): void;
  /** Takes the preset's gains and pre-amplifier; "自定义" keeps the current ones. */
  choosePreset(choice: EqualizerChoice): void;
  /** Moves one band; the settings become "自定义". */
  setBandGain(band: number, gain: number): void;
  /** Moves the pre-amplifier; the settings become "自定义". */
  setPreamp(gain: number): void;
  setLoudness(mode: LoudnessMode): void;
  /** 0 turns crossfading off. */
  setCrossfadeSeconds(seconds: number): void;
  setGaplessWithinAlbum(on: boolean): void;
}

function saveEqualizer(equalizer: EqualizerSettings): void {
  writeSetting(EQUALIZER_KEY, JSON.stringify(equalizer));
}

/** A store over the stored settings (a second one in tests stands for a restart). */
export function createAudioEffectsStore() {
  return create<AudioEffectsState>((set, get) => {
    const update = (change: Partial<EqualizerSettings>) => {
      const equalizer = { ...get().equalizer, ...change };
      saveEqualizer(equalizer);
      set({ equalizer });
    };
    const updateCrossfade = (change: Partial<CrossfadeSettings>) => {
      const crossfade = { ...get().crossfade, ...change };
      writeSetting(CROSSFADE_KEY, JSON.stringify(crossfade));
      set({ crossfade });
    };
    return {
      equalizer: readEqualizer(storedSetting(EQUALIZER_KEY)),
      loudness: readLoudnessMode(storedSetting(LOUDNESS_KEY)),
      crossfade: readCrossfade(storedSetting(CROSSFADE_KEY)),
      setEqualizerEnabled: (on) => update({ enabled: on }),
      choosePreset: (choice) => {
        const chosen = EQ_PRESETS.find((item) => item.value === choice);
        if (chosen) update({ preset: chosen.value, gains: [...chosen.gains], preamp: chosen.preamp });
        else if (choice === "custom") update({ preset: "custom" });
      },
      setBandGain: (band, gain) => {
        if (!Number.isInteger(band) || band < 0 || band >= EQ_FREQUENCIES.length) return;
        const gains = [...get().equalizer.gains];
        gains[band] = clampGain(gain);
        update({ gains, preset: "custom" });
      },
      setPreamp: (gain) => update({ preamp: clampGain(gain), preset: "custom" }),
      setLoudness: (mode) => {
        const loudness = readLoudnessMode(mode);
        writeSetting(LOUDNESS_KEY, loudness);
        set({ loudness });
      },
      setCrossfadeSeconds: (seconds) => updateCrossfade({ seconds: clampCrossfadeSeconds(seconds) }),
      setGaplessWithinAlbum: (on) => updateCrossfade({ gaplessWithinAlbum: on }),
    };
  });
}

export const useAudioEffectsStore = createAudioEffectsStore();

/** The same store, for code outside React. */
export const audioEffectsStore = useAudioEffectsStore;

/** "31 Hz", "1 kHz", "16 kHz". */
export function bandLabel(frequency: number): string {
  return frequency >= 1000 ? `${frequency / 1000} kHz` : `${frequency} Hz`;
}
