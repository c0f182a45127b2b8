/**
 * The media element's way into Web Audio, for the spectrum and for the
 * sound effects. An element can be connected to an audio context only once
 * in its life, so the chain source → effects → analyser → output is made the
 * first time it is asked for and kept for the element's whole life; its
 * sound flows through it from then on. The effects start as a plain
 * connection (nothing in the path) until settings are applied to them.
 * Without Web Audio, or when making the chain fails, there is no graph and
 * the element plays as before.
 *
 * The element's volume is applied at the end of the chain: WebKit leaves an
 * element's volume out of the sound it gives Web Audio, other engines put it
 * in. So once an element has a graph, the element itself stays at full
 * volume and the graph's output gain holds the volume (`setOutputVolume`);
 * either way the volume applies once.
 */
import { createEffectChain, type EffectChain } from "./effect-chain";
import { suspendWhileIdle } from "./idle-context";
import { followSoundLag, soundLag } from "./sound-lag";

export interface AudioGraph {
  element: HTMLMediaElement;
  context: AudioContext;
  analyser: AnalyserNode;
  effects: EffectChain;
  /** The element's volume, between the analyser and the speakers. */
  output: GainNode;
}

type GraphListener = (graph: AudioGraph) => void;
const listeners = new Set<GraphListener>();
const made: AudioGraph[] = [];

/** Calls `listener` for every graph made so far and every one made later; returns the way to stop. */
export function onAudioGraph(listener: GraphListener): () => void {
  listeners.add(listener);
  for (const graph of made) listener(graph);
  return () => listeners.delete(listener);
}

const graphs = new WeakMap<HTMLMediaElement, AudioGraph | null>();

/** What needs the playing sound in Web Audio now (the spectrum shown, an effect on). */
const needs = new Set<object>();

/**
 * Says that something shown or heard needs the playing element's sound in
 * Web Audio for as long as it lasts; returns the way to say it no longer does.
 */
export function needAudioGraph(): () => void {
  const need = {};
  needs.add(need);
  return () => void needs.delete(need);
}

/** Whether an element that starts to play now should have its graph. */
export function audioGraphNeeded(): boolean {
  return needs.size > 0;
}

type AudioContextClass = typeof AudioContext;

function audioContextClass(): AudioContextClass | undefined {
  const scope = globalThis as unknown as { AudioContext?: AudioContextClass; webkitAudioContext?: AudioContextClass };
  return scope.AudioContext ?? scope.webkitAudioContext;
}

function createGraph(element: HTMLMediaElement): AudioGraph | null {
  const Context = audioContextClass();
  if (!Context) return null;
  let context: AudioContext | null = null;
  try {
    context = new Context();
    const source = context.createMediaElementSource(element);
    const analyser = context.createAnalyser();
    analyser.fftSize = 256;
    // Smoothing applies once per reading. Read 20 times a second, 0.68³
    // smooths as much per second as 0.68 read in every 60 Hz frame.
    analyser.smoothingTimeConstant = 0.31;
    const effects = createEffectChain(context, source, analyser);
    const output = context.createGain();
    output.gain.value = element.muted ? 0 : element.volume;
    analyser.connect(output);
    output.connect(context.destination);
    element.volume = 1;
    const graph: AudioGraph = { element, context, analyser, effects, output };
    element.addEventListener("play", () => resumeGraph(graph));
    followSoundLag(element, () => graph.context.currentTime);
    resting.set(context, suspendWhileIdle(element, context, () => soundLag(element)));
    if (!element.paused) backToStartOnceThrough(element);
    return graph;
  } catch {
    void context?.close().catch(() => undefined);
    return null;
  }
}

/**
 * A graph made as playback starts (the first play with an effect on): the
 * pipeline changes over to it while it starts, and what it plays meanwhile
 * is not heard. As it starts playing through the graph it goes back to
 * where it started, so the song is heard from there.
 */
function backToStartOnceThrough(element: HTMLMediaElement): void {
  const from = element.currentTime;
  const madeAt = performance.now();
  element.addEventListener(
    "playing",
    () => {
      // A later `playing` (after a stall) is not this start.
      const moved = element.currentTime - from;
      if (performance.now() - madeAt < START_WINDOW_MS && moved >= 0 && moved < 2) element.currentTime = from;
    },
    { once: true },
  );
}

/** How soon after the graph is made its element's start counts as the one it was made for. */
const START_WINDOW_MS = 1000;

/** The element's graph, made on first use; null without Web Audio. Resumes the context. */
export function audioGraphFor(element: HTMLMediaElement): AudioGraph | null {
  let graph = graphs.get(element);
  if (graph === undefined) {
    graph = createGraph(element);
    graphs.set(element, graph);
    if (graph) {
      made.push(graph);
      for (const listener of listeners) listener(graph);
    }
  }
  if (!graph) return null;
  resumeGraph(graph);
  return graph;
}

/** The element's analyser, made on first use; null without Web Audio. Resumes the context. */
export function analyserFor(element: HTMLMediaElement): AnalyserNode | null {
  return audioGraphFor(element)?.analyser ?? null;
}

/** Whether the element already feeds an audio graph. */
export function hasAudioGraph(element: HTMLMediaElement): boolean {
  return !!graphs.get(element);
}

/** How fast the output gain follows a new volume, in seconds: quick, but without a click. */
const VOLUME_GLIDE = 0.01;

/** Sets what the element sounds at, 0 to 1: through its graph when it has one, else on the element. */
export function setOutputVolume(element: HTMLMediaElement, volume: number): void {
  const graph = graphs.get(element);
  if (!graph) {
    element.volume = volume;
    return;
  }
  if (element.volume !== 1) element.volume = 1;
  const gain = graph.output.gain;
  if (graph.context.state === "running") gain.setTargetAtTime(volume, graph.context.currentTime, VOLUME_GLIDE);
  else {
    gain.cancelScheduledValues(0);
    gain.value = volume;
  }
}

/** Per context: starts again the wait after which a paused element's context rests. */
const resting = new WeakMap<BaseAudioContext, () => void>();

function resumeGraph(graph: AudioGraph): void {
  if (graph.context.state !== "running") void graph.context.resume().catch(() => undefined);
  // Woken while its element stays paused (a song loaded ahead): it rests again unless it plays.
  resting.get(graph.context)?.();
}

/**
 * Once an element's sound goes through its graph, a suspended context would
 * silence it: playback resumes the context too.
 */
export function resumeAudioGraph(element: HTMLMediaElement | null): void {
  const graph = element ? graphs.get(element) : undefined;
  if (graph) resumeGraph(graph);
}
