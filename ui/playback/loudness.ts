/**
 * Loudness levelling: the gain a song plays at, from its ReplayGain values.
 * By song the track gain counts, by album the album gain (each falling back
 * to the other); a song without either plays at a default pre-gain. The
 * gain never lifts the song's peak above full scale.
 */
import { DEFAULT_PRE_GAIN_DB, type AudioGains, type EqualizerSettings, type LoudnessMode } from "../state";
import type { EffectSettings } from "./effect-chain";

export { DEFAULT_PRE_GAIN_DB };

export function dbToLinear(db: number): number {
  return 10 ** (db / 20);
}

/**
 * The gain, capped so that `peak` (linear, 1 = full scale) times the gain
 * stays at or below 1. An unknown peak counts as full scale: the gain may
 * then cut but not lift.
 */
export function protectPeak(gain: number, peak: number | undefined): number {
  return Math.min(gain, peak !== undefined && peak > 0 ? 1 / peak : 1);
}

/** The linear gain levelling gives a song with these values; 1 when levelling is off. */
export function levellingGain(mode: LoudnessMode, gains: AudioGains | null | undefined): number {
  if (mode === "off") return 1;
  const values = gains ?? {};
  const track = { gain: values.trackGain, peak: values.trackPeak };
  const album = { gain: values.albumGain, peak: values.albumPeak };
  const [first, second] = mode === "album" ? [album, track] : [track, album];
  const chosen = first.gain !== undefined ? first : second.gain !== undefined ? second : null;
  if (!chosen) return protectPeak(dbToLinear(DEFAULT_PRE_GAIN_DB), first.peak ?? second.peak);
  return protectPeak(dbToLinear(chosen.gain as number), chosen.peak ?? first.peak ?? second.peak);
}

/** What the effect chain does for a song: levelling and, when on, the equaliser with its pre-amplifier. */
export function effectSettings(equalizer: EqualizerSettings, mode: LoudnessMode, gains: AudioGains | null | undefined): EffectSettings {
  const levelled = levellingGain(mode, gains);
  if (!equalizer.enabled) return { gain: levelled, bands: null };
  return { gain: levelled * dbToLinear(equalizer.preamp), bands: equalizer.gains };
}
