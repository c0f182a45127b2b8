/**
 * The nodes between a media element's source and its analyser: one gain
 * (loudness levelling times the equaliser's pre-amplifier) and the ten
 * equaliser bands. With nothing to do, the source feeds the analyser
 * directly and no node is in the path; a flat equaliser adds no band. The chain works on any audio
 * context, so an offline context renders exactly what playback hears.
 */
import { EQ_FREQUENCIES } from "../state";

/** What the chain should do to the sound. */
export interface EffectSettings {
  /** Linear gain in front of the bands. */
  gain: number;
  /** dB per band, or null when the equaliser is off; all 0 puts no band in the path. */
  bands: readonly number[] | null;
}

export const PASS_THROUGH: EffectSettings = { gain: 1, bands: null };

/** Bandwidth of the peaking bands: about one octave, as the bands are an octave apart. */
export const BAND_Q = Math.SQRT2;

/** How fast a changed value moves to its target, in seconds (a click-free slide). */
const GLIDE = 0.015;

type Route = "direct" | "gain" | "equalizer";

export interface EffectChain {
  apply(settings: EffectSettings): void;
  /** Which nodes are in the path: none, the gain alone, or the gain and the bands. */
  readonly route: Route;
}

function routeOf(settings: EffectSettings): Route {
  // A flat equaliser changes nothing: only its pre-amplifier, in the gain, counts.
  if (settings.bands?.some((db) => db !== 0)) return "equalizer";
  return settings.gain === 1 ? "direct" : "gain";
}

function bandType(band: number): BiquadFilterType {
  if (band === 0) return "lowshelf";
  if (band === EQ_FREQUENCIES.length - 1) return "highshelf";
  return "peaking";
}

/** Connects `input` to `output` through the nodes the settings need. */
export function createEffectChain(context: BaseAudioContext, input: AudioNode, output: AudioNode): EffectChain {
  let route: Route = "direct";
  let gainNode: GainNode | null = null;
  let filters: BiquadFilterNode[] = [];
  input.connect(output);

  const setParam = (param: AudioParam, value: number, glide: boolean) => {
    if (glide && context.state === "running") param.setTargetAtTime(value, context.currentTime, GLIDE);
    else {
      param.cancelScheduledValues(0);
      param.value = value;
    }
  };

  const build = () => {
    if (gainNode) return;
    gainNode = context.createGain();
    filters = EQ_FREQUENCIES.map((frequency, band) => {
      const filter = context.createBiquadFilter();
      filter.type = bandType(band);
      filter.frequency.value = frequency;
      filter.Q.value = BAND_Q;
      filter.gain.value = 0;
      return filter;
    });
    for (let i = 0; i + 1 < filters.length; i += 1) filters[i].connect(filters[i + 1]);
  };

  const connect = (next: Route) => {
    input.disconnect();
    gainNode?.disconnect();
    filters[filters.length - 1]?.disconnect();
    if (next === "direct") input.connect(output);
    else if (gainNode) {
      input.connect(gainNode);
      if (next === "gain") gainNode.connect(output);
      else {
        gainNode.connect(filters[0]);
        filters[filters.length - 1].connect(output);
      }
    }
    route = next;
  };

  return {
    get route() {
      return route;
    },
    apply(settings) {
      const next = routeOf(settings);
      if (next !== "direct") build();
      // Values glide while the path stays; a new path starts at its values.
      const glide = next === route;
      if (gainNode) setParam(gainNode.gain, settings.gain, glide);
      if (next === "equalizer") filters.forEach((filter, band) => setParam(filter.gain, settings.bands?.[band] ?? 0, glide));
      if (next !== route) connect(next);
    },
  };
}
