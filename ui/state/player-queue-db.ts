// Play queues too large for local storage. A queue of ten thousand local
// songs is megabytes of JSON, near or over the 5 MB local storage holds for
// the whole origin, so such a queue is kept in IndexedDB instead: one record
// per written queue, under a key of its own, holding the songs as JSON texts
// of up to QUEUE_CHUNK_SONGS songs each. A record is written in one put and
// never changed afterwards, so a key names either a whole queue or nothing.
// The player's snapshot in local storage names the key of its queue.
import { createStore, delMany, get, keys, set, type UseStore } from "idb-keyval";

const DATABASE_NAME = "music-player-queue";
const STORE_NAME = "queues";

/** Songs per stored chunk: a chunk is encoded or parsed in one task of the window's thread. */
export const QUEUE_CHUNK_SONGS = 1000;

export interface StoredQueueRecord {
  /** Songs in the chunks together. */
  count: number;
  /** Each chunk's JSON text (an array of songs), in order. */
  chunks: string[];
}

let database: UseStore | null = null;

function queueStore(): UseStore {
  database ??= createStore(DATABASE_NAME, STORE_NAME);
  return database;
}

/** Resolves once the record is stored. */
export function putStoredQueue(key: string, record: StoredQueueRecord): Promise<void> {
  return set(key, record, queueStore());
}

/** The record under the key, or null when there is none or it is not one. */
export async function getStoredQueue(key: string): Promise<StoredQueueRecord | null> {
  const found: unknown = await get(key, queueStore());
  if (typeof found !== "object" || found === null) return null;
  const { count, chunks } = found as Partial<StoredQueueRecord>;
  if (typeof count !== "number" || !Array.isArray(chunks) || !chunks.every((text) => typeof text === "string")) return null;
  return { count, chunks };
}

/** Removes every stored queue whose key `keep` refuses. */
export async function removeStoredQueues(keep: (key: string) => boolean): Promise<void> {
  const all = await keys(queueStore());
  const gone = all.filter((key) => typeof key !== "string" || !keep(key));
  if (gone.length > 0) await delMany(gone, queueStore());
}

/** Every key held now (tests and benchmarks). */
export async function storedQueueKeys(): Promise<string[]> {
  return (await keys(queueStore())).filter((key): key is string => typeof key === "string");
}
