/**
 * An element's audio context runs only while its element may be heard.
 *
 * In WebKitGTK every audio context renders, from its first start on, into
 * an output stream of its own, whether its element plays or not, and that
 * stream's sink keeps itself in step with its pipeline's clock by moving
 * its write position a whole segment (20 ms) once the two have drifted
 * apart by more than half of one. Such a step in the stream of the element
 * playing is a gap in the song. With two contexts running side by side for
 * minutes (the two elements of gapless playback and crossfade) the steps
 * come every minute or two; with only the context of the element playing
 * running, and started afresh with each song, none was heard in ten minutes.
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
