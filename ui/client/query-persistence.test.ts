import { afterEach, describe, expect, it, vi } from "vitest";
import { onlineManager, QueryObserver, type QueryClient } from "@tanstack/react-query";
import { createStore, entries, keys, set } from "idb-keyval";
import { createQueryClient } from "./query";
import {
  QUERY_CACHE_MAX_AGE,
  QUERY_CACHE_VERSION,
  createQueryPersistence,
  persistKey,
  persistRecordPrefix,
  type PersistScope,
  type QueryPersistence,
} from "./query-persistence";

let databaseCount = 0;
const started: { client: QueryClient; persistence: QueryPersistence }[] = [];

function freshDatabase(): string {
  databaseCount += 1;
  return `query-cache-test-${databaseCount}`;
}

function start(databaseName: string) {
  const client = createQueryClient();
  const persistence = createQueryPersistence(client, { databaseName });
  started.push({ client, persistence });
  return { client, persistence };
}

const storeOf = (databaseName: string) => createStore(databaseName, "clients");
const storedKeys = async (databaseName: string) => (await keys<string>(storeOf(databaseName))).sort();

async function storedRecords(databaseName: string, scope: PersistScope) {
  const stored = await entries<string, { queryKey: unknown[]; buster: string }>(storeOf(databaseName));
  return stored.filter(([key]) => key.startsWith(persistRecordPrefix(scope))).map(([, record]) => record);
}

async function storedQueryKeys(databaseName: string, scope: PersistScope): Promise<unknown[]> {
  return (await storedRecords(databaseName, scope)).map((record) => record.queryKey);
}

/** The scopes that have records on disk. */
async function storedScopes(databaseName: string): Promise<string[]> {
  return [...new Set((await storedKeys(databaseName)).map((key) => key.slice(0, key.indexOf("-["))))];
}

const home: PersistScope = { baseUrl: "http://svc", userId: 1, spaceId: 1 };
const songs = { list: [{ id: 1, name: "晴天" }], total: 1 };

/** Signs `home` in on a fresh database and waits until its library page is on disk. */
async function storedLibrary(databaseName = freshDatabase()) {
  const { client, persistence } = start(databaseName);
  persistence.setScope(home);
  await persistence.restored();
  client.setQueryData(["cloud", "songs", 1, ""], songs);
  client.setQueryData(["enums", "genres"], [{ code: "POP", name: "流行" }]);
  client.setQueryData(["search-results", "songs", 1, "晴"], songs);
  client.setQueryData(["stats", 1], { songCount: 1 });
  await vi.waitFor(async () => expect(await storedQueryKeys(databaseName, home)).toHaveLength(2));
  return { databaseName, client, persistence };
}

afterEach(() => {
  vi.useRealTimers();
  for (const { client, persistence } of started.splice(0)) {
    persistence.dispose();
    client.clear();
  }
});

describe("query cache persistence", () => {
  it("keeps only successful reads of the offline areas", async () => {
    const { databaseName } = await storedLibrary();
    expect(await storedQueryKeys(databaseName, home)).toEqual(
      expect.arrayContaining([["cloud", "songs", 1, ""], ["enums", "genres"]]),
    );
  });

  it("a page that asked the service while the copy was read shows the stored data until the answer comes", async () => {
    const { databaseName } = await storedLibrary();
    const { client, persistence } = start(databaseName);
    const queryFn = vi.fn(() => new Promise<typeof songs>(() => {}));
    const observer = new QueryObserver(client, { queryKey: ["cloud", "songs", 1, ""], queryFn });
    const stop = observer.subscribe(() => {});
    persistence.setScope(home);
    expect(observer.getCurrentResult()).toMatchObject({ status: "pending", isFetching: true });
    await persistence.restored();
    expect(observer.getCurrentResult()).toMatchObject({ status: "success", data: songs, isFetching: true });
    stop();
  });

  it("an answer that came before the copy was read is not replaced by it", async () => {
    const { databaseName } = await storedLibrary();
    const { client, persistence } = start(databaseName);
    persistence.setScope(home);
    const fresh = { list: [{ id: 2, name: "七里香" }], total: 1 };
    client.setQueryData(["cloud", "songs", 1, ""], fresh);
    await persistence.restored();
    expect(client.getQueryData(["cloud", "songs", 1, ""])).toEqual(fresh);
  });

  it("what was read while the stored copy was being restored is written without waiting for another change", async () => {
    const databaseName = freshDatabase();
    const { client, persistence } = start(databaseName);
    persistence.setScope(home);
    client.setQueryData(["cloud", "songs", 1, ""], songs);
    await persistence.restored();
    await vi.waitFor(async () => expect(await storedQueryKeys(databaseName, home)).toEqual([["cloud", "songs", 1, ""]]));
  });

  it("a restart shows the stored data of what a page asks for, without waiting for the service, and reads it again", async () => {
    const { databaseName } = await storedLibrary();
    const { client, persistence } = start(databaseName);
    persistence.setScope(home);
    await persistence.restored();
    const queryFn = vi.fn(() => new Promise<typeof songs>(() => {}));
    const observer = new QueryObserver(client, { queryKey: ["cloud", "songs", 1, ""], queryFn });
    const stop = observer.subscribe(() => {});
    await vi.waitFor(() => expect(observer.getCurrentResult()).toMatchObject({ data: songs, isFetching: true }));
    expect(queryFn).toHaveBeenCalledTimes(1);
    expect(client.getQueryData(["search-results", "songs", 1, "晴"])).toBeUndefined();
    stop();
  });

  it.each<[string, PersistScope]>([
    ["another space of the same user", { ...home, spaceId: 2 }],
    ["another user in the same space", { ...home, userId: 2 }],
    ["the same account at another service address", { ...home, baseUrl: "http://other" }],
  ])("%s never sees the stored data", async (_case, scope) => {
    const { databaseName } = await storedLibrary();
    const { client, persistence } = start(databaseName);
    const observers = [["cloud", "songs", 1, ""], ["enums", "genres"]].map((queryKey) => {
      const observer = new QueryObserver(client, { queryKey, queryFn: () => new Promise<never>(() => {}) });
      return observer.subscribe(() => {});
    });
    persistence.setScope(scope);
    await persistence.restored();
    expect(client.getQueryData(["cloud", "songs", 1, ""])).toBeUndefined();
    expect(client.getQueryData(["enums", "genres"])).toBeUndefined();
    for (const stop of observers) stop();
  });

  it.each<[string, PersistScope, string[]]>([
    ["another space keeps the account's copies", { ...home, spaceId: 2 }, [persistKey(home)]],
    ["another user removes them", { ...home, userId: 2 }, []],
    ["another service address removes them", { ...home, baseUrl: "http://other" }, []],
  ])("%s", async (_case, scope, kept) => {
    const { databaseName, persistence } = await storedLibrary();
    persistence.setScope(scope);
    await persistence.settled();
    expect((await storedScopes(databaseName)).filter((key) => key !== persistKey(scope))).toEqual(kept);
  });

  it("coming back to a space restores what was stored for it", async () => {
    const { client, persistence } = await storedLibrary();
    persistence.setScope({ ...home, spaceId: 2 });
    client.removeQueries({ queryKey: ["cloud"] });
    const observer = new QueryObserver(client, { queryKey: ["cloud", "songs", 1, ""], queryFn: () => new Promise<never>(() => {}) });
    const stop = observer.subscribe(() => {});
    persistence.setScope(home);
    await persistence.restored();
    expect(client.getQueryData(["cloud", "songs", 1, ""])).toEqual(songs);
    stop();
  });

  it("a record stored under another cache version is dropped unread", async () => {
    const databaseName = freshDatabase();
    const queryHash = '["cloud","songs",1,""]';
    await set(
      `${persistRecordPrefix(home)}${queryHash}`,
      {
        buster: `${QUERY_CACHE_VERSION}-old`,
        queryKey: ["cloud", "songs", 1, ""],
        queryHash,
        state: { data: songs, dataUpdatedAt: Date.now(), status: "success" },
      },
      storeOf(databaseName),
    );
    const { client, persistence } = start(databaseName);
    const observer = new QueryObserver(client, { queryKey: ["cloud", "songs", 1, ""], queryFn: () => new Promise<never>(() => {}) });
    const stop = observer.subscribe(() => {});
    persistence.setScope(home);
    await persistence.restored();
    expect(client.getQueryData(["cloud", "songs", 1, ""])).toBeUndefined();
    await vi.waitFor(async () => expect(await storedQueryKeys(databaseName, home)).toEqual([]));
    stop();
  });

  it.each([
    ["too old", { buster: QUERY_CACHE_VERSION, dataUpdatedAt: Date.now() - QUERY_CACHE_MAX_AGE - 1000 }],
    ["of another cache version", { buster: `${QUERY_CACHE_VERSION}-old`, dataUpdatedAt: Date.now() }],
  ])("a record %s is removed at the start though no page asks for it", async (_case, { buster, dataUpdatedAt }) => {
    const { databaseName } = await storedLibrary();
    const queryHash = '["cloud","songs",1,"旧"]';
    await set(
      `${persistRecordPrefix(home)}${queryHash}`,
      { buster, queryKey: ["cloud", "songs", 1, "旧"], queryHash, state: { data: songs, dataUpdatedAt, status: "success" } },
      storeOf(databaseName),
    );
    const { persistence } = start(databaseName);
    persistence.setScope(home);
    await persistence.restored();
    await vi.waitFor(async () => expect(await storedQueryKeys(databaseName, home)).not.toContainEqual(["cloud", "songs", 1, "旧"]));
    expect(await storedQueryKeys(databaseName, home)).toContainEqual(["cloud", "songs", 1, ""]);
  });

  it("an entry that left memory after five unused minutes stays on disk and shows again without the service", async () => {
    const { databaseName } = await storedLibrary();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const { client, persistence } = start(databaseName);
    persistence.setScope(home);
    await persistence.restored();
    await vi.advanceTimersByTimeAsync(5 * 60 * 1000 + 1);
    vi.useRealTimers();
    expect(client.getQueryCache().find({ queryKey: ["cloud", "songs", 1, ""] })).toBeUndefined();
    expect(await storedQueryKeys(databaseName, home)).toContainEqual(["cloud", "songs", 1, ""]);
    onlineManager.setOnline(false);
    try {
      const queryFn = vi.fn(() => Promise.resolve(songs));
      const observer = new QueryObserver(client, { queryKey: ["cloud", "songs", 1, ""], queryFn });
      const stop = observer.subscribe(() => {});
      await vi.waitFor(() => expect(observer.getCurrentResult().data).toEqual(songs));
      expect(queryFn).not.toHaveBeenCalled();
      stop();
    } finally {
      onlineManager.setOnline(true);
    }
  });

  it("signing out removes every stored copy, and a write still waiting is never made", async () => {
    const { databaseName, client, persistence } = await storedLibrary(freshDatabase());
    persistence.setScope({ ...home, spaceId: 2 });
    await persistence.restored();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    client.setQueryData(["cloud", "songs", 2, ""], songs);
    client.setQueryData(["cloud", "songs", 2, "晴"], songs);
    persistence.setScope(null);
    await persistence.settled();
    await vi.advanceTimersByTimeAsync(5_000);
    vi.useRealTimers();
    await persistence.settled();
    expect(await storedKeys(databaseName)).toEqual([]);
  });

  it("starting signed out removes what an earlier session left", async () => {
    const { databaseName } = await storedLibrary();
    const { persistence } = start(databaseName);
    persistence.setScope(null);
    await persistence.settled();
    expect(await storedKeys(databaseName)).toEqual([]);
  });
});
