/**
 * An element's audio context runs only while its element may be heard.
 *
 * In WebKitGTK every audio context renders, from its first start on, into
 * an output stream of its own, whether its element plays or not, and that
 * stream is kept in step with a clock other than the sound device's: each
 * time the two have drifted 20 ms apart (about every 90 s of running on a
 * PulseAudio null sink, every few minutes on a sound card) its sink puts
 * 20 ms of silence into the stream, a gap in the song playing through it.
 * A context that runs on for minutes (the idle second element of gapless
 * playback and crossfade ran from the first play on) collects such steps;
 * one started afresh with each song only in songs longer than that.
 *
 * So the context of an element that has stayed paused a while is
 * suspended: long enough after the pause for the sound its graph still
 * holds to be heard, and for a song change within the same element
 * (ended, then the next song's load and play) not to suspend it at all.
 * The element's play resumes its context through the graph, and so does
 * the player shortly before it hands over to a song loaded ahead into a
 * resting element; a context woken while its element stays paused (a song
 * loaded ahead, a setting turned on) rests again after the same wait. A
 * context once started in a user gesture may resume later without one.
 */

/** What this needs of an audio context. */
export interface SuspendableContext {
  readonly state: AudioContextState;
  suspend(): Promise<void>;
}

/** Milliseconds an element stays paused, beyond the sound its graph still holds, before its context is suspended. */
export const SUSPEND_AFTER_MS = 3000;

/**
 * Suspends `context` once `element` has stayed paused for `SUSPEND_AFTER_MS`
 * plus `held()` seconds (the sound its graph still holds when it paused).
 * Returns the way to start that wait again after the context was woken.
 */
export function suspendWhileIdle(element: HTMLMediaElement, context: SuspendableContext, held: () => number): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const cancel = () => {
    clearTimeout(timer);
    timer = undefined;
  };
  const schedule = () => {
    cancel();
    if (!element.paused) return;
    const wait = SUSPEND_AFTER_MS + Math.max(0, held()) * 1000;
    timer = setTimeout(() => {
      timer = undefined;
      if (element.paused && context.state === "running") void context.suspend().catch(() => undefined);
    }, wait);
  };
  element.addEventListener("pause", schedule);
  element.addEventListener("play", cancel);
  // An element given its graph ahead of its first song (the second one of
  // the pair) idles from the start.
  schedule();
  return schedule;
}
