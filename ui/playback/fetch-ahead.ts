import { drawnNextIndex, isCloudSong, nextIndex, type PlayerSong, type PlayerState } from "../state";

type QueueState = Pick<PlayerState, "queue" | "nextUpQueue" | "currentIndex" | "playMode" | "drawnNext">;

/**
 * The cloud song `playNext` would start, to fetch ahead of time; null when
 * there is none to fetch: the next song is local, playback stops after this
 * one, single loop plays the current song again (its bytes are held), or
 * random play has not drawn the next song yet (the store's `drawNext`).
 */
export function songFetchedAhead(state: QueueState): (PlayerSong & { id: number }) | null {
  const { queue, nextUpQueue, currentIndex, playMode } = state;
  let next: PlayerSong | undefined;
  if (nextUpQueue.length > 0) next = nextUpQueue[0];
  else if (playMode === "list_loop" || playMode === "sequential") {
    const index = nextIndex(playMode, currentIndex, queue.length);
    if (index !== null) next = queue[index];
  } else if (playMode === "random") {
    const index = drawnNextIndex(state);
    if (index !== null) next = queue[index];
  }
  if (!next || !isCloudSong(next) || typeof next.id !== "number") return null;
  if (next === queue[currentIndex]) return null;
  return next as PlayerSong & { id: number };
}
