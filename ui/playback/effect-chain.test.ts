import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { audioEffectsStore, DEFAULT_EQUALIZER, EQ_FREQUENCIES, EQ_PRESETS } from "../state";
import { audioGraphFor, audioGraphNeeded, hasAudioGraph, setOutputVolume } from "./audio-graph";
import { ascii, concat, id3, txxxFrame } from "../state/tag-fixtures";
import { createEffectChain } from "./effect-chain";
import { dbToLinear, DEFAULT_PRE_GAIN_DB } from "./loudness";
import { applySoundEffects, installSoundEffects } from "./sound-effects";

class FakeParam {
  value = 0;
  setTargetAtTime(value: number) {
    this.value = value;
  }
  cancelScheduledValues() {}
}

class FakeNode {
  outputs = new Set<FakeNode>();
  constructor(readonly kind: string) {}
  connect(node: FakeNode) {
    this.outputs.add(node);
    return node;
  }
  disconnect() {
    this.outputs.clear();
  }
}

class FakeGain extends FakeNode {
  gain = new FakeParam();
  constructor() {
    super("gain");
  }
}

class FakeFilter extends FakeNode {
  type = "lowpass";
  frequency = new FakeParam();
  Q = new FakeParam();
  gain = new FakeParam();
  constructor() {
    super("filter");
  }
}

class FakeContext {
  static sources: FakeNode[] = [];
  state = "suspended";
  currentTime = 0;
  created = 0;
  destination = new FakeNode("destination");
  createGain() {
    this.created += 1;
    return new FakeGain();
  }
  createBiquadFilter() {
    this.created += 1;
    return new FakeFilter();
  }
  createAnalyser() {
    return new FakeNode("analyser");
  }
  createMediaElementSource() {
    const source = new FakeNode("source");
    FakeContext.sources.push(source);
    return source;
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
}

/** The nodes from `from` up to (not including) `to`, following the one connection of each. */
function path(from: FakeNode, to: FakeNode): FakeNode[] {
  const nodes: FakeNode[] = [];
  for (let node = from; node !== to; ) {
    expect(node.outputs.size).toBe(1);
    node = [...node.outputs][0];
    if (node !== to) nodes.push(node);
    expect(nodes.length).toBeLessThan(20);
  }
  return nodes;
}

function chainOf() {
  const context = new FakeContext();
  const input = new FakeNode("source");
  const output = new FakeNode("analyser");
  const chain = createEffectChain(context as unknown as BaseAudioContext, input as unknown as AudioNode, output as unknown as AudioNode);
  return { context, input, output, chain };
}

describe("effect chain", () => {
  it("puts no node in the path with nothing to do", () => {
    const { context, input, output, chain } = chainOf();
    expect(path(input, output)).toEqual([]);
    chain.apply({ gain: 1, bands: null });
    expect(path(input, output)).toEqual([]);
    expect(context.created).toBe(0);
    expect(chain.route).toBe("direct");
  });

  it("levelling alone adds one gain", () => {
    const { input, output, chain } = chainOf();
    chain.apply({ gain: 0.5, bands: null });
    const nodes = path(input, output) as FakeGain[];
    expect(nodes.map((node) => node.kind)).toEqual(["gain"]);
    expect(nodes[0].gain.value).toBe(0.5);
  });

  it("the equaliser is a low shelf, eight peaking bands and a high shelf behind the gain", () => {
    const { input, output, chain } = chainOf();
    const bands = EQ_PRESETS[1].gains;
    chain.apply({ gain: 0.25, bands });
    const [gain, ...filters] = path(input, output) as [FakeGain, ...FakeFilter[]];
    expect(gain.gain.value).toBe(0.25);
    expect(filters.map((filter) => filter.type)).toEqual(["lowshelf", ...Array(8).fill("peaking"), "highshelf"]);
    expect(filters.map((filter) => filter.frequency.value)).toEqual([...EQ_FREQUENCIES]);
    expect(filters.map((filter) => filter.gain.value)).toEqual([...bands]);
  });

  it.each<[string, number, string[]]>([
    ["with its pre-amplifier at 0 passes the sound untouched", 1, []],
    ["with a pre-amplifier is that one gain", 0.5, ["gain"]],
  ])("a flat equaliser puts no band in the path: %s", (_name, gain, kinds) => {
    const { input, output, chain } = chainOf();
    chain.apply({ gain, bands: Array(10).fill(0) });
    expect(path(input, output).map((node) => node.kind)).toEqual(kinds);
    chain.apply({ gain, bands: [0, 0, 0, 0, 0, 0, 0, 0, 0, 3] });
    expect(path(input, output)).toHaveLength(11);
    chain.apply({ gain, bands: Array(10).fill(0) });
    expect(path(input, output).map((node) => node.kind)).toEqual(kinds);
  });

  it("turning everything off takes the nodes out again; turning on reuses them", () => {
    const { context, input, output, chain } = chainOf();
    chain.apply({ gain: 0.5, bands: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10] });
    const made = context.created;
    chain.apply({ gain: 1, bands: null });
    expect(path(input, output)).toEqual([]);
    chain.apply({ gain: 1, bands: [0, 0, 0, 0, 0, 0, 0, 0, 0, 3] });
    expect(path(input, output)).toHaveLength(11);
    expect(context.created).toBe(made);
  });
});

describe("sound effects on every element", () => {
  let stop = () => {};
  const original = globalThis.AudioContext;
  beforeEach(() => {
    globalThis.AudioContext = FakeContext as unknown as typeof AudioContext;
    audioEffectsStore.setState({ equalizer: { ...DEFAULT_EQUALIZER, gains: [...DEFAULT_EQUALIZER.gains] }, loudness: "off" });
    stop = installSoundEffects();
  });
  afterEach(() => {
    stop();
    globalThis.AudioContext = original;
    vi.unstubAllGlobals();
  });

  it("an element that plays while the equaliser is on gets its graph, and follows the settings", () => {
    audioEffectsStore.getState().setEqualizerEnabled(true);
    audioEffectsStore.getState().choosePreset("bassBoost");
    const element = document.createElement("audio");
    element.setAttribute("src", "blob:song");
    document.body.append(element);
    element.dispatchEvent(new Event("play"));
    expect(hasAudioGraph(element)).toBe(true);
    const graph = audioGraphFor(element);
    expect(graph?.effects.route).toBe("equalizer");
    audioEffectsStore.getState().setEqualizerEnabled(false);
    expect(graph?.effects.route).toBe("direct");
    element.remove();
  });

  it("asks for the next song's graph ahead while an effect is on, and no longer once all are off", () => {
    expect(audioGraphNeeded()).toBe(false);
    audioEffectsStore.getState().setLoudness("track");
    expect(audioGraphNeeded()).toBe(true);
    audioEffectsStore.getState().setEqualizerEnabled(true);
    audioEffectsStore.getState().setLoudness("off");
    expect(audioGraphNeeded()).toBe(true);
    audioEffectsStore.getState().setEqualizerEnabled(false);
    expect(audioGraphNeeded()).toBe(false);
  });

  it("turning an effect on gives every player element its graph, also the one not playing", () => {
    const idle = document.createElement("audio");
    document.body.append(idle);
    expect(hasAudioGraph(idle)).toBe(false);
    audioEffectsStore.getState().setLoudness("track");
    expect(hasAudioGraph(idle)).toBe(true);
    idle.remove();
  });

  it.each<[string, boolean]>([
    ["in the desktop host every player element has its graph before it plays", true],
    ["in a browser an element gets its graph only as it plays", false],
  ])("with an effect on at start: %s", (_name, desktop) => {
    stop();
    if (desktop) vi.stubGlobal("__SONWICK_DESKTOP__", true);
    const waiting = document.createElement("audio");
    waiting.setAttribute("src", "blob:restored");
    document.body.append(waiting);
    audioEffectsStore.getState().setLoudness("track");
    stop = installSoundEffects();
    expect(hasAudioGraph(waiting)).toBe(desktop);
    waiting.remove();
  });

  it("an element outside the document gets the same settings when asked", () => {
    const detached = document.createElement("audio");
    applySoundEffects(detached);
    expect(audioGraphFor(detached)?.effects.route).toBe("direct");
    audioEffectsStore.getState().setEqualizerEnabled(true);
    audioEffectsStore.getState().choosePreset("rock");
    applySoundEffects(detached);
    expect(audioGraphFor(detached)?.effects.route).toBe("equalizer");
  });

  it("an element with a graph stays at full volume and its graph's output carries the volume, applied once", () => {
    const element = document.createElement("audio");
    element.volume = 0.4;
    const graph = audioGraphFor(element);
    const output = graph?.output as unknown as FakeGain;
    expect([...(graph?.analyser as unknown as FakeNode).outputs]).toEqual([output]);
    expect([...output.outputs]).toEqual([(graph?.context as unknown as FakeContext).destination]);
    expect(element.volume).toBe(1);
    expect(output.gain.value).toBeCloseTo(0.4);
    setOutputVolume(element, 0.25);
    expect(element.volume).toBe(1);
    expect(output.gain.value).toBeCloseTo(0.25);
    const plain = document.createElement("audio");
    setOutputVolume(plain, 0.3);
    expect(plain.volume).toBeCloseTo(0.3);
  });

  /** A fetch of one file by ranges. */
  function serve(file: Uint8Array) {
    return vi.fn(async (_address: string, init?: RequestInit) => {
      const match = /^bytes=(\d+)-(\d+)$/.exec(new Headers(init?.headers).get("Range") ?? "");
      const start = Number(match?.[1] ?? 0);
      if (start >= file.length) return new Response(null, { status: 416 });
      return new Response(file.slice(start, Number(match?.[2] ?? file.length) + 1), { status: 206 });
    });
  }

  /** The linear gain in the element's path, 1 without one. */
  function gainOf(element: HTMLAudioElement): number {
    const graph = audioGraphFor(element);
    const source = FakeContext.sources.at(-1) as FakeNode;
    const first = path(source, graph?.analyser as unknown as FakeNode)[0] as FakeGain | undefined;
    return first ? first.gain.value : 1;
  }

  it.each<[string, Uint8Array, number]>([
    ["a song without gain values plays at the default pre-gain", ascii("RIFF....WAVEfmt "), dbToLinear(DEFAULT_PRE_GAIN_DB)],
    ["a tagged song at its track gain", id3([txxxFrame("REPLAYGAIN_TRACK_GAIN", "-9.5 dB"), txxxFrame("REPLAYGAIN_TRACK_PEAK", "0.9")]), dbToLinear(-9.5)],
    ["a lift is held to the peak", id3([txxxFrame("REPLAYGAIN_TRACK_GAIN", "+6 dB"), txxxFrame("REPLAYGAIN_TRACK_PEAK", "0.8")]), 1.25],
  ])("levelling: %s, read from the element's source", async (_name, file, expected) => {
    vi.stubGlobal("fetch", serve(concat(file, new Uint8Array(3000))));
    audioEffectsStore.getState().setLoudness("track");
    const element = document.createElement("audio");
    element.setAttribute("src", `blob:${_name}`);
    applySoundEffects(element);
    await vi.waitFor(() => expect(gainOf(element)).toBeCloseTo(expected, 6));
    audioEffectsStore.getState().setLoudness("off");
    expect(gainOf(element)).toBe(1);
  });
});
