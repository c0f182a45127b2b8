import { useStore } from "zustand";
import { createStore, type StoreApi } from "zustand/vanilla";
import { setCloudQueueClearer } from "./space-reset";
import { nextIndex, previousIndex, type PlayMode } from "./play-mode";
import { appendedQueue, movedQueue } from "./queue-edits";
import { isCloudSong, persistableSong, sameQueueItem, type PlayerSong } from "./player-song";
import {
  addRecentPlay,
  autoOpenQueue,
  clampVolume,
  readPreferences,
  readRecentPlays,
  readRestoredQueue,
  RECENT_KEY,
  snapshotQueueKey,
  writePreferences,
  type RecentPlay,
  type RestoredQueue,
} from "./player-storage";
import { createSnapshotWriter } from "./player-snapshot-writer";

export const STOP_AUDIO_EVENT = "music-player-stop-audio";
const SNAPSHOT_THROTTLE_MS = 1500;

export interface PlayerState {
  currentSong: PlayerSong | null;
  queue: PlayerSong[];
  nextUpQueue: PlayerSong[];
  currentIndex: number;
  playing: boolean;
  volume: number;
  currentTime: number;
  duration: number;
  playVersion: number;
  playMode: PlayMode;
  desktopLyricsOpen: boolean;
  immersiveOpen: boolean;
  queueOpen: boolean;
  recentSongs: RecentPlay[];
  /** The song random play goes to next, drawn ahead of its end; see `drawNext`. */
  drawnNext: DrawnNext | null;
}

/** A random draw made before the current song ends, for the queue it was drawn in. */
export interface DrawnNext {
  /** The current index it was drawn from. */
  from: number;
  index: number;
  song: PlayerSong;
  /** The queue's length at the draw. */
  length: number;
}

type DrawState = Pick<PlayerState, "drawnNext" | "queue" | "currentIndex" | "playMode">;

/** The index random play goes to next, when a draw was made for the queue as it is now. */
export function drawnNextIndex(state: DrawState): number | null {
  const { drawnNext, queue, currentIndex, playMode } = state;
  if (playMode !== "random" || !drawnNext) return null;
  if (drawnNext.from !== currentIndex || drawnNext.length !== queue.length) return null;
  return sameQueueItem(queue[drawnNext.index], drawnNext.song) ? drawnNext.index : null;
}

export interface PlayerActions {
  setQueueAndPlay(songs: PlayerSong[], index?: number): void;
  setCurrentSong(song: PlayerSong, songs?: PlayerSong[]): void;
  playNextAfterCurrent(song: PlayerSong): void;
  playNext(): void;
  playPrev(): void;
  /**
   * In random play, draws the song `playNext` goes to (once per current
   * song and queue: a change of either draws again) so that it can be
   * fetched ahead; `playNext` then goes exactly there. Null in other modes.
   */
  drawNext(): number | null;
  playAt(index: number): void;
  removeFromQueue(index: number): void;
  /** Adds the songs the queue does not hold yet at its end; an empty queue starts the first. */
  appendToQueue(songs: PlayerSong[]): void;
  /** Moves the entry at `from` to `to`; the current song keeps playing. */
  moveInQueue(from: number, to: number): void;
  /** Empties the queue and stops. */
  clearQueue(): void;
  setPlaying(playing: boolean): void;
  togglePlaying(): void;
  setVolume(volume: number): void;
  setCurrentTime(seconds: number): void;
  setDuration(seconds: number): void;
  setCurrentSongLyricText(songId: PlayerSong["id"], text: string): void;
  mergeCurrentSongMetadata(songId: PlayerSong["id"], fields: Partial<PlayerSong>): void;
  setPlayMode(mode: PlayMode): void;
  toggleDesktopLyrics(open?: boolean): void;
  toggleImmersive(open?: boolean): void;
  toggleQueue(open?: boolean): void;
  clearPlaybackCache(): void;
  clearCloudQueue(): void;
  /**
   * Reads a restored queue too large for local storage from IndexedDB (the
   * store starts with its current song alone) and puts it in place, unless
   * the queue was changed meanwhile. Then removes stored queues that nothing
   * names any more. Called once by the main window at start.
   */
  loadStoredQueue(): Promise<void>;
  /** Writes the snapshot now; resolves once it is stored, a large queue's songs included. */
  flushSnapshot(): Promise<void>;
}

export type PlayerStore = PlayerState & PlayerActions;

function initialState(restored: RestoredQueue | null): PlayerState {
  const preferences = readPreferences();
  return {
    currentSong: restored?.currentSong ?? null,
    queue: restored?.queue ?? [],
    nextUpQueue: [],
    currentIndex: restored?.currentIndex ?? -1,
    playing: false,
    volume: preferences.volume,
    currentTime: restored?.currentTime ?? 0,
    duration: restored?.duration ?? 0,
    playVersion: 0,
    playMode: preferences.playMode,
    desktopLyricsOpen: preferences.desktopLyricsOpen,
    immersiveOpen: false,
    queueOpen: false,
    recentSongs: readRecentPlays(),
    drawnNext: null,
  };
}

/** Creates a player store from what local storage holds now. */
export function createPlayerStore(): StoreApi<PlayerStore> {
  let lastThrottledWrite = 0;
  /** Calls of clearCloudQueue so far: one during the read of a stored queue applies to it too. */
  let cloudClears = 0;
  const restored = readRestoredQueue();
  const snapshots = createSnapshotWriter(restored, snapshotQueueKey());

  return createStore<PlayerStore>()((set, get) => {
    const saveSnapshot = () => void snapshots.write(get());
    const savePreferences = () => writePreferences(get());

    /** State that starts the song at the index; adds a recent play. */
    const started = (song: PlayerSong, index: number): Partial<PlayerState> => ({
      currentSong: song,
      currentIndex: index,
      playing: true,
      currentTime: 0,
      duration: song.duration || 0,
      playVersion: get().playVersion + 1,
      recentSongs: addRecentPlay(get().recentSongs, song),
      drawnNext: null,
    });

    /** Starts the queue entry at the target, or stops at 0 s when there is none. */
    const startOrStop = (target: number | null) => {
      if (target === null) set({ playing: false, currentTime: 0 });
      else set(started(get().queue[target], target));
      saveSnapshot();
    };

    const toggled = (current: boolean, open?: boolean) => (typeof open === "boolean" ? open : !current);

    const updateCurrentAndQueue = (songId: PlayerSong["id"], fields: Partial<PlayerSong>): boolean => {
      const { currentSong, queue } = get();
      if (!currentSong || currentSong.id !== songId) return false;
      set({
        currentSong: { ...currentSong, ...fields },
        queue: queue.map((entry) => (entry.id === songId ? { ...entry, ...fields } : entry)),
      });
      return true;
    };

    return {
      ...initialState(restored),

      setQueueAndPlay(songs, index = 0) {
        const song = songs[index];
        if (!song) return;
        set({ queue: songs, nextUpQueue: [], ...started(song, index), queueOpen: autoOpenQueue() });
        saveSnapshot();
      },

      setCurrentSong(song, songs) {
        const queue = songs && songs.length > 0 ? songs : [song];
        const index = Math.max(0, queue.findIndex((entry) => entry.id === song.id));
        set({ queue, nextUpQueue: [], ...started(song, index), queueOpen: autoOpenQueue() });
        saveSnapshot();
      },

      playNextAfterCurrent(song) {
        const item = persistableSong(song);
        const { currentSong, queue, currentIndex, nextUpQueue } = get();
        if (sameQueueItem(item, currentSong)) return;
        if (!currentSong || queue.length === 0 || currentIndex < 0) {
          set({ queue: [item], nextUpQueue: [], ...started(item, 0), queueOpen: autoOpenQueue() });
          saveSnapshot();
          return;
        }
        const nextUp = [...nextUpQueue.filter((entry) => !sameQueueItem(entry, item)), item];
        const rest = queue.filter(
          (entry, index) => index === currentIndex || !nextUp.some((queued) => sameQueueItem(queued, entry)),
        );
        let anchor = rest.findIndex((entry) => sameQueueItem(entry, currentSong));
        if (anchor < 0) anchor = Math.min(currentIndex, rest.length - 1);
        set({
          queue: [...rest.slice(0, anchor + 1), ...nextUp, ...rest.slice(anchor + 1)],
          nextUpQueue: nextUp,
          currentIndex: anchor,
        });
        saveSnapshot();
      },

      playNext() {
        const { nextUpQueue, queue, currentIndex, playMode } = get();
        if (nextUpQueue.length > 0) {
          const [target, ...remaining] = nextUpQueue;
          let newQueue = queue;
          let position = queue.findIndex((entry) => sameQueueItem(entry, target));
          if (position < 0) {
            position = Math.max(0, currentIndex + 1);
            newQueue = [...queue.slice(0, position), target, ...queue.slice(position)];
          }
          set({ queue: newQueue, nextUpQueue: remaining, ...started(newQueue[position], position) });
          saveSnapshot();
          return;
        }
        if (playMode === "random") startOrStop(get().drawNext());
        else startOrStop(nextIndex(playMode, currentIndex, queue.length));
      },

      drawNext() {
        const state = get();
        if (state.playMode !== "random") return null;
        const drawn = drawnNextIndex(state);
        if (drawn !== null) return drawn;
        const { queue, currentIndex } = state;
        const index = nextIndex("random", currentIndex, queue.length);
        if (index === null) return null;
        set({ drawnNext: { from: currentIndex, index, song: queue[index], length: queue.length } });
        return index;
      },

      playPrev() {
        const { queue, currentIndex, playMode } = get();
        startOrStop(previousIndex(playMode, currentIndex, queue.length));
      },

      playAt(index) {
        const { queue, nextUpQueue } = get();
        const song = queue[index];
        if (!song) return;
        set({
          ...started(song, index),
          nextUpQueue: nextUpQueue.filter((entry) => !sameQueueItem(entry, song)),
          queueOpen: autoOpenQueue(),
        });
        saveSnapshot();
      },

      removeFromQueue(index) {
        const { queue, currentIndex, nextUpQueue, playVersion } = get();
        const removed = queue[index];
        if (!removed) return;
        const remaining = queue.filter((_, position) => position !== index);
        if (remaining.length === 0) {
          set({
            queue: [],
            nextUpQueue: [],
            currentSong: null,
            currentIndex: -1,
            playing: false,
            currentTime: 0,
            duration: 0,
            playVersion: playVersion + 1,
          });
          snapshots.remove();
          return;
        }
        let newIndex = currentIndex;
        let replaced: Partial<PlayerState> = {};
        if (index < currentIndex) {
          newIndex = currentIndex - 1;
        } else if (index === currentIndex) {
          newIndex = Math.min(currentIndex, remaining.length - 1);
          replaced = {
            currentTime: 0,
            duration: remaining[newIndex].duration || 0,
            playVersion: playVersion + 1,
          };
        }
        set({
          queue: remaining,
          currentIndex: newIndex,
          currentSong: remaining[newIndex] ?? null,
          nextUpQueue: nextUpQueue.filter((entry) => !sameQueueItem(entry, removed)),
          ...replaced,
        });
        saveSnapshot();
      },

      appendToQueue(songs) {
        const { queue, currentSong } = get();
        const next = appendedQueue(queue, songs);
        if (next.length === queue.length) return;
        if (!currentSong || queue.length === 0) set({ queue: next, nextUpQueue: [], ...started(next[0], 0) });
        else set({ queue: next });
        saveSnapshot();
      },

      moveInQueue(from, to) {
        const moved = movedQueue(get(), from, to);
        if (!moved) return;
        set(moved);
        saveSnapshot();
      },

      clearQueue() {
        const { queue, playVersion } = get();
        if (queue.length === 0) return;
        window.dispatchEvent(new Event(STOP_AUDIO_EVENT));
        set({
          queue: [],
          nextUpQueue: [],
          currentSong: null,
          currentIndex: -1,
          playing: false,
          currentTime: 0,
          duration: 0,
          playVersion: playVersion + 1,
        });
        snapshots.remove();
      },

      // A pause keeps the position exactly: the throttled writes while it
      // moved may be up to a second and a half behind it.
      setPlaying(playing) {
        const pausing = get().playing && !playing;
        set({ playing });
        if (pausing) saveSnapshot();
      },

      togglePlaying() {
        get().setPlaying(!get().playing);
      },

      setVolume(volume) {
        set({ volume: clampVolume(volume) });
        savePreferences();
      },

      setCurrentTime(seconds) {
        set({ currentTime: seconds });
        const now = Date.now();
        if (now - lastThrottledWrite < SNAPSHOT_THROTTLE_MS) return;
        lastThrottledWrite = now;
        saveSnapshot();
      },

      setDuration(seconds) {
        set({ duration: seconds });
        saveSnapshot();
      },

      setCurrentSongLyricText(songId, text) {
        updateCurrentAndQueue(songId, { lyricText: text });
      },

      mergeCurrentSongMetadata(songId, fields) {
        if (updateCurrentAndQueue(songId, fields)) saveSnapshot();
      },

      setPlayMode(playMode) {
        set({ playMode });
        savePreferences();
      },

      toggleDesktopLyrics(open) {
        set({ desktopLyricsOpen: toggled(get().desktopLyricsOpen, open) });
        savePreferences();
      },

      toggleImmersive(open) {
        set({ immersiveOpen: toggled(get().immersiveOpen, open) });
      },

      toggleQueue(open) {
        set({ queueOpen: toggled(get().queueOpen, open) });
      },

      clearPlaybackCache() {
        snapshots.remove();
        localStorage.removeItem(RECENT_KEY);
        lastThrottledWrite = 0;
        set({ recentSongs: [], nextUpQueue: [] });
      },

      clearCloudQueue() {
        cloudClears += 1;
        const state = get();
        if (!state.queue.some(isCloudSong) && !isCloudSong(state.currentSong)) return;
        window.dispatchEvent(new Event(STOP_AUDIO_EVENT));
        const queue = state.queue.filter((entry) => !isCloudSong(entry));
        const nextUpQueue = state.nextUpQueue.filter((entry) => !isCloudSong(entry));
        const previous = state.currentSong;
        const previousLocal = !!previous && previous.sourceType === "local";
        let currentIndex = previous && previousLocal ? queue.findIndex((entry) => entry.id === previous.id) : -1;
        if (currentIndex < 0) currentIndex = queue.length > 0 ? 0 : -1;
        const currentSong = queue[currentIndex] ?? null;
        const keepsPosition = (previousLocal || !previous) && !!currentSong;
        set({
          queue,
          nextUpQueue,
          currentSong,
          currentIndex,
          // The stop event above lets the audio output report 0; a kept song keeps the values from before it.
          ...(keepsPosition
            ? { playing: state.playing, currentTime: state.currentTime, duration: state.duration }
            : { playing: false, currentTime: 0, duration: currentSong?.duration || 0 }),
          playVersion: state.playVersion + 1,
          immersiveOpen: false,
          queueOpen: false,
          desktopLyricsOpen: currentSong ? state.desktopLyricsOpen : false,
        });
        saveSnapshot();
        savePreferences();
      },

      async loadStoredQueue() {
        if (restored?.stored) {
          const clears = cloudClears;
          const loaded = await snapshots.readRestored(restored);
          if (get().queue === restored.queue) {
            if (loaded) {
              set({ queue: loaded.queue, currentIndex: loaded.index });
              snapshots.adopt(loaded.queue, restored);
              performance.mark?.("player-queue-restored");
              // Signed out or another space meanwhile: the stored queue's cloud songs go as well.
              if (cloudClears !== clears) get().clearCloudQueue();
            } else saveSnapshot();
          }
        }
        await snapshots.collect();
      },

      async flushSnapshot() {
        await snapshots.write(get());
        await snapshots.settled();
      },
    };
  });
}

/** The player of the main window. */
export const playerStore = createPlayerStore();

export function usePlayerStore<T>(selector: (state: PlayerStore) => T): T {
  return useStore(playerStore, selector);
}

setCloudQueueClearer(() => playerStore.getState().clearCloudQueue());
