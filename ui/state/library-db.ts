// The song list of the local library on disk. A collection of ten thousand
// songs is megabytes of JSON, more than local storage holds for the whole
// origin, so the list lives in IndexedDB: the songs as JSON texts of up to
// LIBRARY_CHUNK_SONGS songs each, and one record saying how many songs the
// chunks hold and for which folder. A write replaces only the chunks whose
// songs changed, all in one transaction: a crash leaves either the old list
// or the new one, never a mix, and a write is on disk when it completes.

export const LIBRARY_DB = "music-local-library";
const CHUNKS = "chunks";
const META = "meta";
const META_KEY = "library";

/** Songs per stored chunk: a chunk is encoded or parsed in one task of the window's thread. */
export const LIBRARY_CHUNK_SONGS = 1000;

export interface StoredLibraryMeta {
  /** The folder the songs were scanned from, empty when none. */
  currentDirectory: string;
  /** Songs in the chunks 0, 1, … (LIBRARY_CHUNK_SONGS each, the last one fewer). */
  count: number;
}

export interface StoredLibrary extends StoredLibraryMeta {
  /** Each chunk's JSON text (an array of songs), in order. */
  chunks: string[];
}

export interface LibraryWrite extends StoredLibraryMeta {
  /** The chunks to (re)write, by index; chunks from `chunkCount(count)` on are removed. */
  chunks: Map<number, string>;
}

export const chunkCount = (songs: number) => Math.ceil(songs / LIBRARY_CHUNK_SONGS);

let opening: Promise<IDBDatabase> | null = null;

function openLibraryDb(): Promise<IDBDatabase> {
  if (!opening) {
    opening = new Promise<IDBDatabase>((resolve, reject) => {
      const request = indexedDB.open(LIBRARY_DB, 1);
      request.onupgradeneeded = () => {
        request.result.createObjectStore(CHUNKS);
        request.result.createObjectStore(META);
      };
      request.onsuccess = () => {
        const db = request.result;
        // Another copy of the page asking for a newer version: let it.
        db.onversionchange = () => {
          db.close();
          opening = null;
        };
        resolve(db);
      };
      request.onerror = () => reject(request.error ?? new Error("IndexedDB unavailable"));
      request.onblocked = () => reject(new Error("IndexedDB blocked"));
    });
    opening.catch(() => {
      opening = null;
    });
  }
  return opening;
}

function finished(transaction: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    transaction.oncomplete = () => resolve();
    transaction.onabort = () => reject(transaction.error ?? new Error("transaction aborted"));
    transaction.onerror = () => undefined; // reported through onabort
  });
}

/** The stored list, or null when nothing was ever stored. */
export async function readStoredLibrary(): Promise<StoredLibrary | null> {
  const db = await openLibraryDb();
  const transaction = db.transaction([META, CHUNKS], "readonly");
  const meta = transaction.objectStore(META).get(META_KEY) as IDBRequest<StoredLibraryMeta | undefined>;
  const chunks = transaction.objectStore(CHUNKS).getAll() as IDBRequest<unknown[]>;
  await finished(transaction);
  const found = meta.result;
  if (!found || typeof found !== "object") return null;
  const count = typeof found.count === "number" && found.count > 0 ? found.count : 0;
  const texts = (chunks.result ?? []).slice(0, chunkCount(count)).filter((text): text is string => typeof text === "string");
  return { currentDirectory: typeof found.currentDirectory === "string" ? found.currentDirectory : "", count, chunks: texts };
}

/** Writes the changed chunks and the record in one transaction; resolves once it is on disk. */
export async function writeStoredLibrary(write: LibraryWrite): Promise<void> {
  const db = await openLibraryDb();
  const transaction = db.transaction([META, CHUNKS], "readwrite");
  const chunks = transaction.objectStore(CHUNKS);
  for (const [index, text] of write.chunks) chunks.put(text, index);
  chunks.delete(IDBKeyRange.lowerBound(chunkCount(write.count)));
  const meta: StoredLibraryMeta = { currentDirectory: write.currentDirectory, count: write.count };
  transaction.objectStore(META).put(meta, META_KEY);
  await finished(transaction);
}

/** Resolves once every transaction started on the library before it has finished. */
export async function libraryWritesSettled(): Promise<void> {
  const db = await openLibraryDb();
  await finished(db.transaction(META, "readonly"));
}
