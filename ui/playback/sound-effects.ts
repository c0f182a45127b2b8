/**
 * Applies the equaliser and loudness levelling to every media element that
 * plays: the first time an element plays while either is on, it gets its
 * audio graph, and from then on each graph follows the settings. Levelling
 * reads the gain values of whatever the element was given to play (an
 * in-memory song or a local file) from that source's first bytes, once per
 * source; until they are known, and for songs without them, the default
 * pre-gain holds.
 */
import { useEffect } from "react";
import { isDesktop } from "../host";
import { audioEffectsStore, readAudioGains, type AudioEffectsState, type AudioGains } from "../state";
import { getAudioElement } from "./audio-element";
import { audioGraphFor, audioGraphNeeded, needAudioGraph, onAudioGraph, type AudioGraph } from "./audio-graph";
import { effectSettings } from "./loudness";

interface Held {
  /** The source the gains belong to. */
  address: string;
  gains: AudioGains | null;
  asked: boolean;
  token: number;
}

const held = new WeakMap<AudioGraph, Held>();
const graphs: AudioGraph[] = [];

function isActive(state: Pick<AudioEffectsState, "equalizer" | "loudness">): boolean {
  return state.equalizer.enabled || state.loudness !== "off";
}

function sourceOf(element: HTMLMediaElement): string {
  return element.currentSrc || element.getAttribute("src") || "";
}

function update(graph: AudioGraph): void {
  const entry = held.get(graph);
  if (!entry) return;
  const { equalizer, loudness } = audioEffectsStore.getState();
  const address = sourceOf(graph.element);
  if (entry.address !== address) {
    entry.address = address;
    entry.gains = null;
    entry.asked = false;
    entry.token += 1;
  }
  if (loudness !== "off" && address && !entry.asked) {
    entry.asked = true;
    const token = entry.token;
    void readAudioGains(address).then((gains) => {
      // A late answer for a source the element no longer plays is dropped.
      if (entry.token !== token || sourceOf(graph.element) !== address) return;
      entry.gains = gains;
      update(graph);
    });
  }
  graph.effects.apply(effectSettings(equalizer, loudness, entry.gains));
}

function attach(graph: AudioGraph): void {
  if (held.has(graph)) return;
  held.set(graph, { address: "", gains: null, asked: false, token: 0 });
  graphs.push(graph);
  const onSource = () => update(graph);
  graph.element.addEventListener("loadstart", onSource);
  graph.element.addEventListener("emptied", onSource);
  update(graph);
}

/**
 * Gives the element its audio graph when an effect is on (a graph, once
 * made, stays; the settings then decide what is in its path). For elements
 * outside the document, whose play events the page does not see.
 */
export function applySoundEffects(element: HTMLMediaElement): void {
  if (isActive(audioEffectsStore.getState())) audioGraphFor(element);
}

/** The player's elements: the one playing and the one holding the next song. */
function playerElements(): HTMLMediaElement[] {
  const elements = new Set<HTMLMediaElement>(document.querySelectorAll("audio"));
  const main = getAudioElement();
  if (main) elements.add(main);
  return [...elements];
}

function playingElements(): HTMLMediaElement[] {
  return playerElements().filter((element) => !element.paused);
}

/** Starts following the settings; returns the way to stop. */
export function installSoundEffects(): () => void {
  const stopGraphs = onAudioGraph(attach);
  // While an effect is on, the next song's element is given its graph before it starts.
  let release: (() => void) | null = null;
  const followNeed = (state: AudioEffectsState) => {
    if (isActive(state) && !release) release = needAudioGraph();
    else if (!isActive(state) && release) {
      release();
      release = null;
    }
  };
  followNeed(audioEffectsStore.getState());
  const onPlay = (event: Event) => {
    // Also an element readied for a later song during the user's play:
    // WebKit starts an audio context only during a user gesture, so its
    // graph is made now, not when the song starts by itself.
    if (event.target instanceof HTMLMediaElement && audioGraphNeeded()) audioGraphFor(event.target);
  };
  // Media events do not bubble: they reach the document while it captures.
  document.addEventListener("play", onPlay, true);
  const stopStore = audioEffectsStore.subscribe((state, previous) => {
    if (state.equalizer === previous.equalizer && state.loudness === previous.loudness) return;
    followNeed(state);
    // Turned on in the settings (a user gesture): the element that will
    // play the next song gets its graph too, for the same reason.
    if (isActive(state) && !isActive(previous)) for (const element of playerElements()) audioGraphFor(element);
    else if (isActive(state)) for (const element of playingElements()) audioGraphFor(element);
    for (const graph of graphs) update(graph);
  });
  // In the desktop host, at start, before the first play: the song restored
  // into an element is still loading, and an element that has its graph
  // before it plays sounds its song from the start (one given its graph as
  // it starts changes over while it plays, and loses what it plays
  // meanwhile). In a browser the element gets its graph as it plays.
  if (isActive(audioEffectsStore.getState())) for (const element of isDesktop() ? playerElements() : playingElements()) audioGraphFor(element);
  return () => {
    release?.();
    stopGraphs();
    stopStore();
    document.removeEventListener("play", onPlay, true);
  };
}

/** The player bar's hook: the effects follow the settings while the bar is shown. */
export function useSoundEffects(): void {
  useEffect(() => installSoundEffects(), []);
}
