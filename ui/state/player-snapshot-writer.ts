// Where the player's snapshot goes. A queue of up to INLINE_QUEUE_SONGS songs
// is written inline in local storage, at once, as it always was. A larger
// queue goes to IndexedDB (player-queue-db.ts) under a new key, encoded a
// chunk per task so the window's thread is never held for the whole queue,
// and only the chunks whose text changed are written again; only once that
// record is stored does local storage get the snapshot that names it, with
// the current song, index and position. While the queue stays the same (or
// changes only in fields that are not stored), later snapshots name the same
// record and cost local storage a few hundred bytes.
//
// After a crash the snapshot on disk names a record that was completely
// stored before the snapshot was written, so a restart finds the queue that
// snapshot belongs to, never a mix of two. Local storage may lose its last
// second of writes on a crash, so a record stays for RETIRED_KEEP_MS after
// the snapshot stopped naming it: the older snapshot that may come back
// still finds its queue. Records nothing names any more are removed after
// the next queue is stored and at the next start.
import { isCloudSong, persistableSong, sameQueueItem, type PlayerSong } from "./player-song";
import {
  getStoredQueue,
  newChunkKey,
  newQueueKey,
  putStoredQueue,
  QUEUE_CHUNK_SONGS,
  removeStoredQueues,
  type StoredQueueRecord,
} from "./player-queue-db";
import {
  SNAPSHOT_KEY,
  snapshotText,
  storedSnapshotText,
  type RestoredQueue,
  type SnapshotSource,
  type StoredQueueRef,
} from "./player-storage";

/** Queues up to this length are written inline in local storage. */
export const INLINE_QUEUE_SONGS = 500;
/** An inline snapshot longer than this goes to IndexedDB as well (songs with very long fields). */
const INLINE_SNAPSHOT_CHARS = 1_000_000;
/** How long a record outlives the last snapshot that named it. */
export const RETIRED_KEEP_MS = 10_000;

const nextTask = () => new Promise<void>((resume) => setTimeout(resume, 0));

/**
 * Runs a step of the window's thread as a User Timing entry under the name,
 * so a benchmark can read how long each step held the thread.
 */
function timed<T>(name: string, step: () => T): T {
  const start = performance.now();
  try {
    return step();
  } finally {
    performance.measure?.(name, { start, end: performance.now() });
  }
}

/** A chunk's encoded text with the entries it was made from, and its key once it is stored. */
interface EncodedChunk {
  entries: readonly PlayerSong[];
  text: string;
  key?: string;
}

/** A queue whose record is stored: the key it is under, and the stored index of a current index. */
interface StoredQueue extends StoredQueueRef {
  queue: readonly PlayerSong[];
  storedIndex(currentIndex: number): number;
}

interface PendingWrite {
  queue: readonly PlayerSong[];
  /** The state the snapshot is written from once the record is stored. */
  latest: SnapshotSource;
  cancelled: boolean;
  done: Promise<void>;
}

export interface SnapshotWriter {
  /** Writes the snapshot of the state; resolves once it is stored (at once for a queue written inline). */
  write(state: SnapshotSource): Promise<void>;
  /** Removes the snapshot, and drops a write still under way. */
  remove(): void;
  /** Resolves once every write started so far has ended. */
  settled(): Promise<void>;
  /**
   * Reads the stored queue of a restored snapshot, a chunk parsed per task.
   * Resolves with the whole queue and the current song's index in it, or null
   * when the record is missing or does not hold the restored song there.
   */
  readRestored(restored: RestoredQueue): Promise<{ queue: PlayerSong[]; index: number } | null>;
  /** The stored queue now stands for this queue: writes of it name that record again. */
  adopt(queue: readonly PlayerSong[], restored: RestoredQueue): void;
  /** Removes the records no snapshot can name any more. */
  collect(): Promise<void>;
}

function sameEntries(chunk: EncodedChunk | undefined, entries: readonly PlayerSong[]): boolean {
  return !!chunk && chunk.entries.length === entries.length && chunk.entries.every((entry, index) => entry === entries[index]);
}

function parsedSongs(text: string): PlayerSong[] | null {
  try {
    const value: unknown = JSON.parse(text);
    if (!Array.isArray(value)) return null;
    const songs = value.filter((entry): entry is PlayerSong => typeof entry === "object" && entry !== null && !Array.isArray(entry));
    return songs.length === value.length ? songs.map(persistableSong) : null;
  } catch {
    return null;
  }
}

/**
 * The writer of a store that started from `restored`; `named` is the key the
 * snapshot in local storage names at start, restored or not.
 */
export function createSnapshotWriter(restored: RestoredQueue | null, namedAtStart: string | null): SnapshotWriter {
  /** The record the snapshot in local storage names now, if any. */
  let named: string | null = namedAtStart;
  /** Keys the snapshot stopped naming, with the time it did. */
  const retired = new Map<string, number>();
  /** Keys being written now. */
  const writing = new Set<string>();
  let stored: StoredQueue | null = null;
  let pending: PendingWrite | null = null;
  let chunks: EncodedChunk[] = [];
  /** The chunk keys of the records this writer stored or read. */
  const storedChunks = new Map<string, string[]>();

  if (restored?.stored) {
    const { index } = restored.stored;
    stored = { ...restored.stored, queue: restored.queue, storedIndex: () => index };
  }

  const name = (key: string | null) => {
    if (named === key) return;
    if (named !== null) {
      retired.set(named, Date.now());
    }
    named = key;
  };

  const dropPending = () => {
    if (pending) pending.cancelled = true;
    pending = null;
  };

  function writeStoredSnapshot(state: SnapshotSource, queue: StoredQueue) {
    if (!state.currentSong) return;
    localStorage.setItem(SNAPSHOT_KEY, storedSnapshotText(state, state.currentSong, queue, queue.storedIndex(state.currentIndex)));
    name(queue.key);
  }

  /** The queue's chunks, each encoded in a task of its own unless its entries are the ones last encoded. */
  async function encodedChunks(queue: readonly PlayerSong[], job: PendingWrite): Promise<EncodedChunk[] | null> {
    const result: EncodedChunk[] = [];
    for (let start = 0, index = 0; start < queue.length; start += QUEUE_CHUNK_SONGS, index += 1) {
      const entries = queue.slice(start, start + QUEUE_CHUNK_SONGS);
      const kept = chunks[index];
      if (kept && sameEntries(kept, entries)) {
        result.push(kept);
        continue;
      }
      await nextTask();
      if (job.cancelled) return null;
      const text = timed("player-queue-encode", () => JSON.stringify(entries.map(persistableSong)));
      // Changed only in fields that are not stored (a lyric, an in-memory cover): the stored chunk still holds it.
      result.push(kept?.text === text ? { entries, text, key: kept.key } : { entries, text });
    }
    return result;
  }

  async function writeStored(job: PendingWrite): Promise<void> {
    try {
      await encodeAndStore(job);
    } finally {
      if (pending === job) pending = null;
    }
  }

  async function encodeAndStore(job: PendingWrite): Promise<void> {
    // The caller's state change is applied first; the encoding starts in a later task.
    await nextTask();
    if (job.cancelled) return;
    const encoded = await encodedChunks(job.queue, job);
    if (!encoded || job.cancelled) return;
    const count = job.queue.length;
    const cloud = job.queue.some(isCloudSong);
    if (stored && stored.count === count && encoded.every((chunk) => chunk.key) && sameChunkKeys(encoded)) {
      // Every chunk is stored as it is: the stored record holds this queue already.
      chunks = encoded;
      stored = { ...stored, cloud, queue: job.queue, storedIndex: (index) => index };
      writeStoredSnapshot(job.latest, stored);
      return;
    }
    const added = new Map<string, string>();
    for (const chunk of encoded) {
      if (chunk.key) continue;
      chunk.key = newChunkKey();
      added.set(chunk.key, chunk.text);
    }
    chunks = encoded;
    const key = newQueueKey();
    const record: StoredQueueRecord = { count, chunks: encoded.map((chunk) => chunk.key!) };
    writing.add(key);
    for (const chunkKey of added.keys()) writing.add(chunkKey);
    try {
      await timed("player-queue-put", () => putStoredQueue(key, record, added));
    } catch (failure) {
      // The snapshot in local storage keeps naming the last queue stored.
      console.warn("the play queue could not be stored", failure);
      for (const chunk of encoded) if (chunk.key && added.has(chunk.key)) delete chunk.key;
      return;
    } finally {
      writing.delete(key);
      for (const chunkKey of added.keys()) writing.delete(chunkKey);
    }
    storedChunks.set(key, record.chunks);
    if (job.cancelled) {
      retired.set(key, 0);
      return;
    }
    stored = { key, count, cloud, queue: job.queue, storedIndex: (index) => index };
    writeStoredSnapshot(job.latest, stored);
    await collect();
  }

  /** Whether the chunks are those of the stored record, in its order. */
  function sameChunkKeys(encoded: readonly EncodedChunk[]): boolean {
    const keys = stored ? storedChunks.get(stored.key) : undefined;
    return !!keys && keys.length === encoded.length && keys.every((key, index) => key === encoded[index].key);
  }

  async function collect(): Promise<void> {
    const now = Date.now();
    try {
      // Chunks the next write may name again (those last encoded) stay as well.
      const reusable = new Set(chunks.map((chunk) => chunk.key));
      await removeStoredQueues(
        (key) => {
          if (key === named || key === stored?.key || writing.has(key)) return true;
          const since = retired.get(key);
          return since !== undefined && now - since < RETIRED_KEEP_MS;
        },
        (key) => reusable.has(key) || writing.has(key),
      );
    } catch (failure) {
      console.warn("old play queues could not be removed", failure);
    }
    for (const [key, since] of retired) {
      if (now - since < RETIRED_KEEP_MS) continue;
      retired.delete(key);
      storedChunks.delete(key);
    }
  }

  function remove() {
    dropPending();
    stored = null;
    localStorage.removeItem(SNAPSHOT_KEY);
    name(null);
  }

  return {
    write(state) {
      const { currentSong, queue } = state;
      if (!currentSong || queue.length === 0) {
        remove();
        return Promise.resolve();
      }
      if (stored && stored.queue === queue) {
        dropPending();
        writeStoredSnapshot(state, stored);
        return Promise.resolve();
      }
      if (queue.length <= INLINE_QUEUE_SONGS) {
        const text = snapshotText(state, currentSong);
        if (text.length <= INLINE_SNAPSHOT_CHARS) {
          dropPending();
          localStorage.setItem(SNAPSHOT_KEY, text);
          name(null);
          return Promise.resolve();
        }
      }
      if (pending && pending.queue === queue) {
        pending.latest = { ...state };
        return pending.done;
      }
      dropPending();
      const job: PendingWrite = { queue, latest: { ...state }, cancelled: false, done: Promise.resolve() };
      job.done = writeStored(job);
      pending = job;
      return job.done;
    },

    remove,

    async settled() {
      while (pending) await pending.done;
    },

    async readRestored(from) {
      const queue = await readQueue(from);
      // Without its queue the restored song stands alone; the next write stores it so.
      if (!queue && stored?.queue === from.queue) stored = null;
      return queue;
    },

    adopt(queue, from) {
      const ref = from.stored;
      if (!ref) return;
      stored = { key: ref.key, count: ref.count, cloud: ref.cloud, queue, storedIndex: (index) => index };
    },

    collect,
  };

  async function readQueue(from: RestoredQueue): Promise<{ queue: PlayerSong[]; index: number } | null> {
    const ref = from.stored;
    if (!ref) return null;
    let record: Awaited<ReturnType<typeof getStoredQueue>> = null;
    try {
      record = await getStoredQueue(ref.key);
    } catch (failure) {
      console.warn("the stored play queue could not be read", failure);
    }
    if (!record || record.count !== ref.count) return null;
    const queue: PlayerSong[] = [];
    const read: EncodedChunk[] = [];
    for (const [index, text] of record.texts.entries()) {
      await nextTask();
      const songs = timed("player-queue-parse", () => parsedSongs(text));
      if (!songs) return null;
      read.push({ entries: songs, text, key: record.chunks[index] });
      queue.push(...songs);
    }
    if (queue.length !== ref.count) return null;
    let index = ref.index;
    if (!sameQueueItem(queue[index], from.currentSong)) index = queue.findIndex((entry) => sameQueueItem(entry, from.currentSong));
    if (index < 0) return null;
    queue[index] = from.currentSong;
    chunks = read;
    storedChunks.set(ref.key, record.chunks);
    return { queue, index };
  }
}
