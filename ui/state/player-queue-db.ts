// Play queues too large for local storage. A queue of ten thousand local
// songs is megabytes of JSON, near or over the 5 MB local storage holds for
// the whole origin, so such a queue is kept in IndexedDB instead: its songs
// as chunks, JSON texts of up to QUEUE_CHUNK_SONGS songs each, and one record
// per written queue listing its chunks by key. Chunks and records are
// written once and never changed: a new queue writes only the chunks that
// differ from those already stored, together with its record, in one
// transaction, so a record's key names either a whole queue or nothing. The
// player's snapshot in local storage names the record of its queue.
import { createStore, delMany, get, getMany, keys, setMany, type UseStore } from "idb-keyval";

const DATABASE_NAME = "music-player-queue";
const STORE_NAME = "queues";
const QUEUE_PREFIX = "queue:";
const CHUNK_PREFIX = "chunk:";

/** Songs per stored chunk: a chunk is encoded or parsed in one task of the window's thread. */
export const QUEUE_CHUNK_SONGS = 1000;

export interface StoredQueueRecord {
  /** Songs in the chunks together. */
  count: number;
  /** The keys of the chunks, in order. */
  chunks: string[];
}

let database: UseStore | null = null;

function queueStore(): UseStore {
  database ??= createStore(DATABASE_NAME, STORE_NAME);
  return database;
}

let counter = 0;

function newId(): string {
  counter += 1;
  return `${Date.now().toString(36)}-${counter.toString(36)}-${Math.random().toString(36).slice(2, 8)}`;
}

export const newQueueKey = () => `${QUEUE_PREFIX}${newId()}`;
export const newChunkKey = () => `${CHUNK_PREFIX}${newId()}`;

/** Stores the record with the chunks it adds, in one transaction; resolves once it is stored. */
export function putStoredQueue(key: string, record: StoredQueueRecord, added: ReadonlyMap<string, string>): Promise<void> {
  return setMany([...added, [key, record]], queueStore());
}

function asRecord(found: unknown): StoredQueueRecord | null {
  if (typeof found !== "object" || found === null) return null;
  const { count, chunks } = found as Partial<StoredQueueRecord>;
  if (typeof count !== "number" || !Array.isArray(chunks) || !chunks.every((key) => typeof key === "string")) return null;
  return { count, chunks };
}

/** The record under the key with its chunks' texts, or null when it or a chunk is missing. */
export async function getStoredQueue(key: string): Promise<(StoredQueueRecord & { texts: string[] }) | null> {
  const record = asRecord(await get(key, queueStore()));
  if (!record) return null;
  const texts: unknown[] = record.chunks.length > 0 ? await getMany(record.chunks, queueStore()) : [];
  if (!texts.every((text): text is string => typeof text === "string")) return null;
  return { ...record, texts };
}

/**
 * Removes every record `keepQueue` refuses, and every chunk that no record
 * left names and `keepChunk` refuses.
 */
export async function removeStoredQueues(keepQueue: (key: string) => boolean, keepChunk: (key: string) => boolean): Promise<void> {
  const all = (await keys(queueStore())).filter((key): key is string => typeof key === "string");
  const kept = all.filter((key) => key.startsWith(QUEUE_PREFIX) && keepQueue(key));
  const keptSet = new Set(kept);
  const named = new Set<string>();
  const records = kept.length > 0 ? await getMany(kept, queueStore()) : [];
  for (const record of records) for (const chunk of asRecord(record)?.chunks ?? []) named.add(chunk);
  const gone = all.filter((key) =>
    key.startsWith(QUEUE_PREFIX) ? !keptSet.has(key) : key.startsWith(CHUNK_PREFIX) ? !named.has(key) && !keepChunk(key) : true,
  );
  if (gone.length > 0) await delMany(gone, queueStore());
}

/** Every record's key held now (tests and benchmarks). */
export async function storedQueueKeys(): Promise<string[]> {
  return (await keys(queueStore())).filter((key): key is string => typeof key === "string" && key.startsWith(QUEUE_PREFIX));
}

/** How many chunks are held now (tests and benchmarks). */
export async function storedChunkCount(): Promise<number> {
  return (await keys(queueStore())).filter((key) => typeof key === "string" && key.startsWith(CHUNK_PREFIX)).length;
}
