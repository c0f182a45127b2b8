/**
 * The query cache kept across restarts and outages, through TanStack Query's
 * own persister over an IndexedDB store. One stored copy per service address,
 * user and space; only the areas a listener needs without the service are
 * kept. Signing out, another account and another service address remove
 * every stored copy that is not theirs.
 */
import type { Query, QueryClient } from "@tanstack/react-query";
import { createAsyncStoragePersister } from "@tanstack/query-async-storage-persister";
import {
  persistQueryClient,
  persistQueryClientSave,
  type AsyncStorage,
  type PersistedClient,
} from "@tanstack/react-query-persist-client";
import { clear, createStore, del, get, keys, set, type UseStore } from "idb-keyval";
import type { QueryArea } from "./query";

/** Raise whenever the shape of a stored answer changes: older copies are then dropped unread. */
export const QUERY_CACHE_VERSION = "1";

/** Areas kept for offline use: the library, detail reads, favourites, playlists, enumerations, the user. */
export const PERSISTED_AREAS: readonly QueryArea[] = ["cloud", "favorites", "playlists", "enums", "user-me"];

/** Stored copies older than this are dropped unread. */
export const QUERY_CACHE_MAX_AGE = 30 * 24 * 60 * 60 * 1000;

const DATABASE_NAME = "music-query-cache";
const STORE_NAME = "clients";

/** Whose data a stored copy is: service address, user and current space. */
export interface PersistScope {
  baseUrl: string;
  userId: number;
  spaceId: number;
}

function accountPrefix(scope: PersistScope): string {
  return `${scope.baseUrl}|${scope.userId}|`;
}

export function persistKey(scope: PersistScope): string {
  return `${accountPrefix(scope)}${scope.spaceId}`;
}

/** Successful reads of the kept areas; errors, pending reads and the other areas are not stored. */
export function shouldPersistQuery(query: Query): boolean {
  const area = query.queryKey[0];
  return query.state.status === "success" && PERSISTED_AREAS.includes(area as QueryArea);
}

interface Binding {
  scope: PersistScope;
  /** Writes go through while open; closing drops writes still waiting in the throttle. */
  open: boolean;
  stop(): void;
  restored: Promise<void>;
}

export interface QueryPersistence {
  /** Follows the signed-in user and space; null while nobody is signed in. */
  setScope(scope: PersistScope | null): void;
  /** Settles when the current scope's copy has been read (or found missing). */
  restored(): Promise<void>;
  /** Settles when every removal asked for so far has been done. */
  settled(): Promise<void>;
  dispose(): void;
}

function sameScope(a: PersistScope | null, b: PersistScope | null): boolean {
  return a === b || (a !== null && b !== null && persistKey(a) === persistKey(b));
}

export interface QueryPersistenceOptions {
  databaseName?: string;
  /** Shortest time between two writes of the stored copy. */
  throttleTime?: number;
}

/**
 * Keeps `client`'s kept areas in IndexedDB for the scope it is given. A
 * scope's copy is read while the pages already ask the service: the stored
 * data fills what has no newer answer yet (a page without the service shows
 * it at once), and the answers replace it as they arrive.
 */
export function createQueryPersistence(
  client: QueryClient,
  { databaseName = DATABASE_NAME, throttleTime = 1000 }: QueryPersistenceOptions = {},
): QueryPersistence {
  let database: UseStore | undefined;
  const store = () => (database ??= createStore(databaseName, STORE_NAME));
  let binding: Binding | null = null;
  // Bindings whose last write may still wait in the persister's throttle.
  const writable = new Set<Binding>();
  let first = true;
  // Removals run one after another; reads and writes wait for those asked for before them.
  let removals: Promise<void> = Promise.resolve();

  function remove(work: () => Promise<void>): void {
    removals = removals.then(work).catch(() => undefined);
  }

  function removeOtherAccounts(scope: PersistScope): void {
    const prefix = accountPrefix(scope);
    remove(async () => {
      const stored = await keys<string>(store());
      await Promise.all(stored.filter((key) => !String(key).startsWith(prefix)).map((key) => del(key, store())));
    });
  }

  function bind(scope: PersistScope): Binding {
    const current: Binding = { scope, open: true, stop: () => {}, restored: Promise.resolve() };
    // IndexedDB keeps the records as they are (a structured clone), so no text
    // encoding runs on the window's thread; the persister's types speak of
    // text, the values it hands through are the records themselves.
    const storage: AsyncStorage<PersistedClient> = {
      getItem: async (key) => {
        await removals;
        return binding === current ? await get<PersistedClient>(key, store()) : undefined;
      },
      setItem: async (key, value) => {
        await removals;
        if (current.open) await set(key, value, store());
      },
      removeItem: async (key) => {
        await del(key, store());
      },
    };
    const persister = createAsyncStoragePersister({
      key: persistKey(scope),
      throttleTime,
      storage: storage as unknown as AsyncStorage<string>,
      serialize: (persisted) => persisted as unknown as string,
      // A copy read for a scope that is no longer current is not restored.
      deserialize: (stored) => (binding === current ? stored : undefined) as unknown as PersistedClient,
    });
    const options = {
      queryClient: client,
      persister,
      buster: QUERY_CACHE_VERSION,
      maxAge: QUERY_CACHE_MAX_AGE,
      dehydrateOptions: { shouldDehydrateQuery: shouldPersistQuery },
    };
    const [stop, restored] = persistQueryClient(options);
    current.stop = stop;
    // Writes follow changes of the cache from the end of the restore on; what
    // arrived while the copy was being read is written right away.
    current.restored = restored.catch(() => undefined);
    void restored.then(() => (binding === current ? persistQueryClientSave(options) : undefined)).catch(() => undefined);
    writable.add(current);
    return current;
  }

  function closeWrites(): void {
    for (const each of writable) each.open = false;
    writable.clear();
  }

  return {
    setScope(scope) {
      const previous = binding;
      if (!first && sameScope(previous?.scope ?? null, scope)) return;
      const otherAccount =
        previous === null || scope === null || accountPrefix(previous.scope) !== accountPrefix(scope);
      previous?.stop();
      // Another space of the same account keeps its last copy; nothing of another account is written any more.
      if (otherAccount) closeWrites();
      binding = null;
      if (scope === null) {
        if (previous || first) remove(() => clear(store()));
        first = false;
        return;
      }
      if (otherAccount) removeOtherAccounts(scope);
      binding = bind(scope);
      first = false;
    },
    restored() {
      return binding?.restored ?? Promise.resolve();
    },
    settled() {
      return removals;
    },
    dispose() {
      binding?.stop();
      closeWrites();
      binding = null;
    },
  };
}
