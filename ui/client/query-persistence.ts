/**
 * The query cache kept across restarts and outages, through TanStack Query's
 * per-query persister over an IndexedDB store. Each kept answer is its own
 * record under its service address, user and space, so an entry that no page
 * used for a while leaves memory (the cache's own rule) but stays on disk
 * and comes back when a page asks for it again, with or without the service.
 * Only the areas a listener needs without the service are kept. Signing out,
 * another account and another service address remove every stored record
 * that is not theirs.
 */
import { notifyManager, type Query, type QueryClient, type QueryCacheNotifyEvent } from "@tanstack/react-query";
import {
  experimental_createQueryPersister,
  type AsyncStorage,
  type PersistedQuery,
} from "@tanstack/react-query-persist-client";
import { clear, createStore, del, get, getMany, keys, set, type UseStore } from "idb-keyval";
import type { QueryArea } from "./query";

/** Raise whenever the shape of a stored answer changes: older records are then dropped unread. */
export const QUERY_CACHE_VERSION = "2";

/** Areas kept for offline use: the library, detail reads, favourites, playlists, enumerations, the user. */
export const PERSISTED_AREAS: readonly QueryArea[] = ["cloud", "favorites", "playlists", "enums", "user-me"];

/** Stored answers older than this are dropped unread. */
export const QUERY_CACHE_MAX_AGE = 30 * 24 * 60 * 60 * 1000;

const DATABASE_NAME = "music-query-cache";
const STORE_NAME = "clients";

/** Whose data a stored record is: service address, user and current space. */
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

/** The storage keys of a scope's records begin with this (the query's hash follows). */
export function persistRecordPrefix(scope: PersistScope): string {
  return `${persistKey(scope)}-`;
}

function keptArea(query: Pick<Query, "queryKey">): boolean {
  return PERSISTED_AREAS.includes(query.queryKey[0] as QueryArea);
}

/** Successful reads of the kept areas; errors, pending reads and the other areas are not stored. */
export function shouldPersistQuery(query: Query): boolean {
  return query.state.status === "success" && keptArea(query);
}

interface Binding {
  scope: PersistScope;
  /** Writes go through while open. */
  open: boolean;
  stop(): void;
  restored: Promise<void>;
}

export interface QueryPersistence {
  /** Follows the signed-in user and space; null while nobody is signed in. */
  setScope(scope: PersistScope | null): void;
  /** Settles when the current scope's records have been read (or found missing). */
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
}

/**
 * Keeps `client`'s kept areas in IndexedDB for the scope it is given. A
 * record is read while its page already asks the service: the stored data
 * fills what has no answer yet (a page without the service shows it at
 * once), and the answers replace it as they arrive.
 */
export function createQueryPersistence(
  client: QueryClient,
  { databaseName = DATABASE_NAME }: QueryPersistenceOptions = {},
): QueryPersistence {
  let database: UseStore | undefined;
  const store = () => (database ??= createStore(databaseName, STORE_NAME));
  let binding: Binding | null = null;
  // Bindings whose writes may still be on their way.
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
    const prefix = persistKey(scope);
    const recordPrefix = persistRecordPrefix(scope);
    // When each filled entry's stored answer was written: writing it back would only repeat it.
    const restoredAt = new Map<string, number>();
    // IndexedDB keeps the records as they are (a structured clone), so no text
    // encoding runs on the window's thread.
    const storage: AsyncStorage<PersistedQuery> = {
      getItem: async (key) => {
        await removals;
        return binding === current ? await get<PersistedQuery>(key, store()) : undefined;
      },
      setItem: async (key, value) => {
        await removals;
        if (current.open) await set(key, value, store());
      },
      removeItem: async (key) => {
        await del(key, store());
      },
      // The scope's records only (the other scopes' values are not read).
      entries: async () => {
        await removals;
        if (binding !== current) return [];
        const mine = (await keys<string>(store())).filter((key) => String(key).startsWith(recordPrefix));
        const values = await getMany<PersistedQuery | undefined>(mine, store());
        return mine.flatMap((key, index): [string, PersistedQuery][] => {
          const value = values[index];
          return value ? [[key, value]] : [];
        });
      },
    };
    const persister = experimental_createQueryPersister<PersistedQuery>({
      storage,
      buster: QUERY_CACHE_VERSION,
      maxAge: QUERY_CACHE_MAX_AGE,
      prefix,
      serialize: (persisted) => persisted,
      deserialize: (stored) => stored,
    });

    /**
     * An entry of the kept areas without data takes its stored answer, with
     * the time it was read from the service, unless an answer came first.
     * Settles once that is decided.
     */
    function fill(query: Query): Promise<void> {
      return new Promise<void>((done) => {
        persister
          .retrieveQuery(query.queryHash, (stored) => {
            const mine = binding === current && client.getQueryCache().get(query.queryHash) === query;
            if (mine && query.state.data === undefined) {
              restoredAt.set(query.queryHash, stored.state.dataUpdatedAt);
              client.setQueryData(query.queryKey, stored.state.data, { updatedAt: stored.state.dataUpdatedAt });
            }
            done();
          })
          .then(
            (data) => {
              if (data === undefined) done();
            },
            () => done(),
          );
      });
    }

    const follow = (event: QueryCacheNotifyEvent) => {
      if (!current.open || binding !== current || !keptArea(event.query)) return;
      const query = event.query;
      if (event.type === "updated" && event.action.type === "success") {
        if (shouldPersistQuery(query) && restoredAt.get(query.queryHash) !== query.state.dataUpdatedAt) {
          void persister.persistQuery(query).catch(() => undefined);
        }
      } else if (event.type === "added") {
        // Looked at once the cache settled: an entry that a write filled needs nothing.
        notifyManager.schedule(() => {
          if (query.state.data === undefined) void fill(query);
        });
      }
    };
    current.stop = client.getQueryCache().subscribe(follow);
    // Records are read when a page asks for their entry, so a start reads
    // only what is shown; the entries asked for already are filled now.
    const waiting = client.getQueryCache().findAll({ predicate: (query) => keptArea(query) && query.state.data === undefined });
    current.restored = Promise.all(waiting.map(fill)).then(() => {
      if (binding !== current) return;
      // Too old or of another version: gone. So is a whole-cache copy from before the records were kept one by one.
      remove(() => del(prefix, store()));
      void persister.persisterGc().catch(() => undefined);
    });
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
      // Another space of the same account keeps its records; nothing of another account is written any more.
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
