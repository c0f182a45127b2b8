/**
 * The timing of a crossfade between the song that ends and the next one:
 * how long the two overlap, when the overlap starts, and both songs' levels
 * during it. The overlap is timed by a clock from its start, not by the
 * element's position reports, which come only a few times a second.
 */
import { CROSSFADE_MAX_SECONDS, nextIndex, type CrossfadeSettings, type PlayerSong, type PlayerState } from "../state";

export { CROSSFADE_MAX_SECONDS };

export type CrossfadeRule = CrossfadeSettings;

type AlbumOf = Pick<PlayerSong, "albumId" | "albumTitle" | "albumName" | "sourceType">;

function albumName(song: AlbumOf): string {
  return (song.albumTitle || song.albumName || "").trim().toLowerCase();
}

/** Both songs come from one album: the same cloud album, or the same album name. */
export function sameAlbum(a: AlbumOf | null | undefined, b: AlbumOf | null | undefined): boolean {
  if (!a || !b) return false;
  if (a.sourceType === "cloud" && b.sourceType === "cloud" && typeof a.albumId === "number" && typeof b.albumId === "number") {
    return a.albumId === b.albumId;
  }
  const name = albumName(a);
  return name !== "" && name === albumName(b);
}

/**
 * Seconds the outgoing song (of `duration` seconds) and the next one
 * overlap; 0 for none. At most half the outgoing song, so that a short song
 * is not faded from its start.
 */
export function crossfadeLength(rule: CrossfadeRule, duration: number, withinAlbum: boolean): number {
  const seconds = Number.isFinite(rule.seconds) ? Math.min(CROSSFADE_MAX_SECONDS, Math.max(0, rule.seconds)) : 0;
  if (seconds === 0 || (withinAlbum && rule.gaplessWithinAlbum)) return 0;
  if (!Number.isFinite(duration) || duration <= 0) return 0;
  return Math.min(seconds, duration / 2);
}

type QueueState = Pick<PlayerState, "queue" | "nextUpQueue" | "currentIndex" | "playMode">;

/**
 * The song that follows the current one at its natural end: a known song,
 * "drawn" when random play draws it only then, or null when playback stops
 * after this song or plays the same song again (single loop, a queue of one).
 */
export function followingSong(state: QueueState): PlayerSong | "drawn" | null {
  const { queue, nextUpQueue, currentIndex, playMode } = state;
  if (nextUpQueue.length > 0) return nextUpQueue[0];
  if (playMode === "random") return queue.length > 1 ? "drawn" : null;
  const index = nextIndex(playMode, currentIndex, queue.length);
  if (index === null || index === currentIndex) return null;
  return queue[index] ?? null;
}

/**
 * Seconds the current song (of `duration` seconds) overlaps the one that
 * follows it; 0 for none. A song drawn at random never counts as the same
 * album: out of album order, the album's own transitions mean nothing.
 */
export function transitionLength(rule: CrossfadeRule, state: QueueState & Pick<PlayerState, "currentSong">, duration: number): number {
  const next = followingSong(state);
  if (!next) return 0;
  return crossfadeLength(rule, duration, next !== "drawn" && sameAlbum(state.currentSong, next));
}

/** Equal-power levels (linear gains) of both songs at `progress` (0 to 1) of the overlap. */
export function crossfadeLevels(progress: number): { outgoing: number; incoming: number } {
  const p = Math.min(1, Math.max(0, Number.isFinite(progress) ? progress : 0));
  return { outgoing: Math.cos((p * Math.PI) / 2), incoming: Math.sin((p * Math.PI) / 2) };
}

export type CrossfadePhase = "waiting" | "fading" | "done";

export interface CrossfadeStep {
  phase: CrossfadePhase;
  outgoing: number;
  incoming: number;
}

/**
 * One transition. `update` takes the outgoing song's position: once it is
 * within `length` seconds of the end the overlap starts (the next song
 * should start playing then) and from there the clock alone moves the levels,
 * until the overlap has lasted `length` seconds.
 */
export function createCrossfade(length: number, duration: number, now: () => number) {
  let startedAt: number | null = null;
  return {
    update(position: number): CrossfadeStep {
      if (length <= 0) return { phase: "done", outgoing: 0, incoming: 1 };
      if (startedAt === null) {
        if (position < duration - length) return { phase: "waiting", outgoing: 1, incoming: 0 };
        // Started late (a seek into the overlap): the part already passed counts as done.
        startedAt = now() - Math.max(0, position - (duration - length)) * 1000;
      }
      const progress = (now() - startedAt) / (length * 1000);
      if (progress >= 1) return { phase: "done", outgoing: 0, incoming: 1 };
      return { phase: "fading", ...crossfadeLevels(progress) };
    },
  };
}
