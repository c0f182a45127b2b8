// What the tag reader found in local files, kept across sessions in
// IndexedDB so that the local library is complete again after a restart
// without reading every file. At most 1000 records, oldest written first out.
import { artworkToFile, localMetadataKey, readAudioTags, type AudioTags, type LocalFileEntry } from "./tag-reader";

export const METADATA_DB = "music-local-media-cache";
const STORE = "metadata";
const INDEX = "updatedAt";
export const METADATA_LIMIT = 1000;
const DAY_MS = 24 * 60 * 60 * 1000;

export interface LocalMetadataRecord {
  key: string;
  path: string;
  fileSize: number;
  modifiedAt: number;
  fileFormat: string;
  title?: string;
  singer?: string;
  album?: string;
  genre?: string;
  lyrics?: string;
  artwork?: { bytes: Uint8Array | number[]; mimeType: string; fileName: string };
  /** Seconds, from the file's header. */
  duration?: number;
  updatedAt: number;
}

export interface LocalMetadata {
  title?: string;
  singer?: string;
  album?: string;
  genre?: string;
  lyrics?: string;
  coverUrl?: string;
  duration?: number;
}

export interface LocalMetadataStats {
  count: number;
  artworkBytes: number;
  lyricBytes: number;
  totalBytes: number;
}

const artworkAddresses = new Map<string, string>();
const releaseListeners = new Set<(key: string) => void>();

function releaseAddress(key: string): void {
  const address = artworkAddresses.get(key);
  if (address) {
    URL.revokeObjectURL(address);
    artworkAddresses.delete(key);
    for (const listener of [...releaseListeners]) listener(key);
  }
}

/** The artwork address held for a metadata key, "" when none is (never made, or released). */
export function heldArtworkAddress(key: string): string {
  return artworkAddresses.get(key) ?? "";
}

/** Calls `listener` with the key whenever an artwork address is released; returns the unsubscribe. */
export function onArtworkRelease(listener: (key: string) => void): () => void {
  releaseListeners.add(listener);
  return () => releaseListeners.delete(listener);
}

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

function openDatabase(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const open = indexedDB.open(METADATA_DB, 1);
    open.onupgradeneeded = () => {
      const db = open.result;
      if (!db.objectStoreNames.contains(STORE)) {
        db.createObjectStore(STORE, { keyPath: "key" }).createIndex(INDEX, INDEX);
      }
    };
    open.onsuccess = () => resolve(open.result);
    open.onerror = () => reject(open.error);
    open.onblocked = () => reject(new Error("本地元信息缓存被占用"));
  });
}

// One connection serves every transaction: opening the database for each
// look-up costs more than the look-up itself when ten thousand files are
// read. It is closed when another connection wants to change or delete the
// database, and opened again on next use.
let connection: Promise<IDBDatabase> | null = null;

function database(): Promise<IDBDatabase> {
  if (!connection) {
    const opening: Promise<IDBDatabase> = openDatabase().then((db) => {
      const forget = () => {
        if (connection === opening) connection = null;
      };
      db.onversionchange = () => {
        forget();
        db.close();
      };
      db.onclose = forget;
      return db;
    });
    connection = opening;
    opening.catch(() => {
      if (connection === opening) connection = null;
    });
  }
  return connection;
}

function transaction(db: IDBDatabase, mode: IDBTransactionMode): IDBTransaction | null {
  try {
    return db.transaction(STORE, mode);
  } catch {
    // Closed under us (by the browser, or a deletion): opened again below.
    return null;
  }
}

/** Runs one transaction on the shared connection. */
async function withStore<T>(mode: IDBTransactionMode, work: (store: IDBObjectStore) => Promise<T>): Promise<T> {
  let db = await database();
  let tx = transaction(db, mode);
  if (!tx) {
    if (connection) {
      const stale = connection;
      connection = null;
      void stale.then((old) => old.close(), () => undefined);
    }
    db = await database();
    tx = transaction(db, mode);
    if (!tx) throw new Error("本地元信息缓存无法打开");
  }
  const done = new Promise<void>((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error ?? new Error("本地元信息缓存写入中断"));
  });
  const result = await work(tx.objectStore(STORE));
  await done;
  return result;
}

/** Walks a cursor, calling `step` for each position until it returns false. */
function walk<C extends IDBCursor>(req: IDBRequest<C | null>, step: (cursor: C) => boolean): Promise<void> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => {
      const cursor = req.result;
      if (!cursor || !step(cursor)) resolve();
      else cursor.continue();
    };
    req.onerror = () => reject(req.error);
  });
}

function fileKey(entry: LocalFileEntry): string {
  return localMetadataKey(entry);
}

function recordFrom(entry: LocalFileEntry, key: string, tags: AudioTags | null): LocalMetadataRecord {
  const record: LocalMetadataRecord = {
    key,
    path: entry.path,
    fileSize: entry.fileSize || 0,
    modifiedAt: entry.modifiedAt || 0,
    fileFormat: entry.fileFormat ?? "",
    updatedAt: Date.now(),
  };
  if (tags?.title) record.title = tags.title;
  if (tags?.singer) record.singer = tags.singer;
  if (tags?.album) record.album = tags.album;
  if (tags?.genre) record.genre = tags.genre;
  if (tags?.lyrics) record.lyrics = tags.lyrics;
  if (tags?.artwork && tags.artwork.bytes.length > 0) record.artwork = tags.artwork;
  if (tags?.duration) record.duration = tags.duration;
  return record;
}

function hasContent(tags: AudioTags | null): boolean {
  return !!tags && !!(tags.title || tags.singer || tags.album || tags.lyrics || (tags.artwork && tags.artwork.bytes.length > 0));
}

// The record's text fields and duration, without a cover address.
function textView(record: LocalMetadataRecord): LocalMetadata {
  const view: LocalMetadata = {};
  for (const field of ["title", "singer", "album", "genre", "lyrics"] as const) {
    if (record[field] !== undefined) view[field] = record[field];
  }
  if (typeof record.duration === "number" && record.duration > 0) view.duration = record.duration;
  return view;
}

function viewOf(record: LocalMetadataRecord, remember: boolean): LocalMetadata {
  const view = textView(record);
  const bytes = record.artwork?.bytes;
  if (bytes && bytes.length > 0) {
    let address = remember ? artworkAddresses.get(record.key) : undefined;
    if (!address) {
      const file = artworkToFile({ ...record.artwork, bytes: bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes) });
      if (file) {
        address = URL.createObjectURL(file);
        if (remember) artworkAddresses.set(record.key, address);
      }
    }
    if (address) view.coverUrl = address;
  }
  return view;
}

// Many keys in one transaction: a failure reads as misses.
async function readRecords(keys: readonly string[]): Promise<(LocalMetadataRecord | undefined)[]> {
  if (keys.length === 0) return [];
  try {
    return await withStore("readonly", (store) =>
      Promise.all(keys.map((key) => request(store.get(key) as IDBRequest<LocalMetadataRecord | undefined>))),
    );
  } catch {
    return keys.map(() => undefined);
  }
}

// Writes the records in one transaction, then trims the store to the limit,
// oldest written first.
async function writeRecords(records: readonly LocalMetadataRecord[]): Promise<void> {
  if (records.length === 0) return;
  const removed: string[] = [];
  await withStore("readwrite", async (store) => {
    await Promise.all(records.map((record) => request(store.put(record))));
    const count = await request(store.count());
    let surplus = count - METADATA_LIMIT;
    if (surplus <= 0) return;
    // Keys only: the trimmed records' pictures are not read back just to be deleted.
    await walk(store.index(INDEX).openKeyCursor(), (cursor) => {
      const key = String(cursor.primaryKey);
      store.delete(key);
      removed.push(key);
      surplus -= 1;
      return surplus > 0;
    });
  });
  removed.forEach(releaseAddress);
}

async function parsed(entry: LocalFileEntry, pictures = true): Promise<AudioTags | null> {
  try {
    return await readAudioTags(entry, { pictures });
  } catch {
    return null;
  }
}

/** The file's metadata: from the cache, else parsed and stored. Null when the file has none. */
export async function lookupLocalMetadata(entry: LocalFileEntry): Promise<LocalMetadata | null> {
  if (entry.browserFile) {
    const tags = await parsed(entry);
    // Not stored: the address lives as long as the song made from it.
    if (hasContent(tags)) return viewOf(recordFrom(entry, "", tags), false);
    return tags?.duration ? { duration: tags.duration } : null;
  }
  return (await lookupManyLocalMetadata([entry]))[0];
}

export interface LookupOptions {
  /**
   * False for files whose records would be trimmed again by the writes of
   * the same run that follow them (a run reading more files than the cache
   * keeps): such files are parsed without their pictures' bytes and their
   * text returned, but no record is written and no cover address made; rows
   * showing them read their own picture.
   */
  store?: boolean;
}

/**
 * The metadata of many files on disk, in their order: the cache is read in
 * one transaction, the files it misses are parsed together (their bytes
 * come from the host in shared requests) and their records written in one
 * transaction.
 */
export async function lookupManyLocalMetadata(entries: readonly LocalFileEntry[], options: LookupOptions = {}): Promise<(LocalMetadata | null)[]> {
  const store = options.store ?? true;
  const keys = entries.map(fileKey);
  const cached = await readRecords(keys);
  const results: (LocalMetadata | null)[] = cached.map((record) => (record ? viewOf(record, true) : null));
  const misses = entries.map((_, index) => index).filter((index) => !cached[index]);
  const tags = await Promise.all(misses.map((index) => parsed(entries[index], store)));
  const records: LocalMetadataRecord[] = [];
  misses.forEach((index, at) => {
    const found = tags[at];
    // Not stored: such files are parsed again, cheaply within a session.
    if (!hasContent(found)) {
      results[index] = found?.duration ? { duration: found.duration } : null;
      return;
    }
    const record = recordFrom(entries[index], keys[index], found);
    if (!store) {
      results[index] = textView(record);
      return;
    }
    records.push(record);
    results[index] = viewOf(record, true);
  });
  try {
    await writeRecords(records);
  } catch {
    // A failed write only costs a parse next time.
  }
  return results;
}

/** The cached metadata of the file, never reading the file; null without a record. */
export async function readCachedLocalMetadata(entry: Pick<LocalFileEntry, "path" | "fileSize" | "modifiedAt" | "fileFormat">): Promise<LocalMetadata | null> {
  return (await readManyCachedLocalMetadata([entry]))[0];
}

/** The cached metadata of many files in one transaction, in their order; never reads the files. */
export async function readManyCachedLocalMetadata(
  entries: readonly Pick<LocalFileEntry, "path" | "fileSize" | "modifiedAt" | "fileFormat">[],
): Promise<(LocalMetadata | null)[]> {
  const records = await readRecords(entries.map((entry) => localMetadataKey(entry)));
  return records.map((record) => (record ? viewOf(record, true) : null));
}

/** Removes records written more than `days` days ago. */
export async function removeStaleLocalMetadata(days = 30): Promise<void> {
  const cutOff = Date.now() - Math.max(1, days) * DAY_MS;
  const removed: string[] = [];
  try {
    await withStore("readwrite", (store) =>
      walk(store.index(INDEX).openKeyCursor(IDBKeyRange.upperBound(cutOff)), (cursor) => {
        const key = String(cursor.primaryKey);
        store.delete(key);
        removed.push(key);
        return true;
      }),
    );
  } catch {
    // Stale records stay until the next start.
  }
  removed.forEach(releaseAddress);
}

export async function clearLocalMetadataCache(): Promise<void> {
  for (const key of [...artworkAddresses.keys()]) releaseAddress(key);
  await withStore("readwrite", (store) => request(store.clear()));
}

export async function localMetadataStats(): Promise<LocalMetadataStats> {
  const stats: LocalMetadataStats = { count: 0, artworkBytes: 0, lyricBytes: 0, totalBytes: 0 };
  const encoder = new TextEncoder();
  await withStore("readonly", (store) =>
    walk(store.openCursor(), (cursor: IDBCursorWithValue) => {
      const record = cursor.value as LocalMetadataRecord;
      stats.count += 1;
      stats.artworkBytes += record.artwork?.bytes.length ?? 0;
      stats.lyricBytes += record.lyrics ? encoder.encode(record.lyrics).length : 0;
      return true;
    }),
  );
  stats.totalBytes = stats.artworkBytes + stats.lyricBytes;
  return stats;
}
