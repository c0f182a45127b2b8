// Deciding duplicates, singers and albums against the whole space. The
// snapshot the page loads holds the newest 5,000 songs and the first 100
// singers and albums, enough for suggestions but not for a large space: so
// for the items being planned the service is asked by name, once per
// distinct title, singer and album, and its answers join the snapshot.
import { runPool, type Album, type Singer, type Song } from "../client";
import { findAlbum, findSinger, nameKey, type LibrarySnapshot } from "./plan";
import { uploadDeps } from "./upload-deps";

/** Lookups in flight at once. */
const LOOKUP_WIDTH = 4;

interface Named {
  title: string;
  singer: string;
  album: string;
}

function unique<T extends { id: number }>(lists: readonly (readonly T[])[]): T[] {
  const seen = new Set<number>();
  const out: T[] = [];
  for (const list of lists) {
    for (const record of list) {
      if (seen.has(record.id)) continue;
      seen.add(record.id);
      out.push(record);
    }
  }
  return out;
}

const merged = new WeakMap<LibrarySnapshot, WeakMap<LibrarySnapshot, LibrarySnapshot>>();

/** Both snapshots' records, the first one's in front; the same object for the same pair. */
export function mergeSnapshots(first: LibrarySnapshot, second: LibrarySnapshot): LibrarySnapshot {
  if (second.songs.length === 0 && second.singers.length === 0 && second.albums.length === 0) return first;
  let bySecond = merged.get(first);
  if (!bySecond) merged.set(first, (bySecond = new WeakMap()));
  let both = bySecond.get(second);
  if (!both) {
    both = {
      songs: unique([first.songs, second.songs]),
      singers: unique([first.singers, second.singers]),
      albums: unique([first.albums, second.albums]),
    };
    bySecond.set(second, both);
  }
  return both;
}

/** Names already asked for in this space, so that each is asked once while planning. */
export interface AskedNames {
  titles: Set<string>;
  singers: Set<string>;
  albums: Set<string>;
}

export function noneAsked(): AskedNames {
  return { titles: new Set(), singers: new Set(), albums: new Set() };
}

/**
 * The space's songs of these titles, each title asked once. `complete` is
 * false when a lookup failed (its songs are then missing).
 */
export async function songsOfTitles(titles: Iterable<string>): Promise<{ songs: Song[]; complete: boolean }> {
  const deps = uploadDeps();
  const distinct = new Map<string, string>();
  for (const title of titles) if (title.trim()) distinct.set(nameKey(title), title.trim());
  let complete = true;
  const answers = await runPool([...distinct.values()], LOOKUP_WIDTH, (title) =>
    deps.findSongs(title).catch((): Song[] => {
      complete = false;
      return [];
    }),
  );
  return { songs: unique(answers), complete };
}

/**
 * The space's songs of the items' titles (every title asked once), and the
 * singers and albums the items name that `known` lacks. A lookup that fails
 * gives nothing for its name. With `asked`, names asked before are left out
 * and the new ones added.
 */
export async function lookUpInSpace(items: readonly Named[], known: LibrarySnapshot, asked: AskedNames = noneAsked()): Promise<LibrarySnapshot> {
  const deps = uploadDeps();
  const titles = new Map<string, string>();
  const singers = new Map<string, string>();
  for (const item of items) {
    const title = item.title.trim();
    const singer = item.singer.trim();
    if (title === "" || singer === "") continue;
    if (!asked.titles.has(nameKey(title))) titles.set(nameKey(title), title);
    if (!findSinger(singer, known) && !asked.singers.has(nameKey(singer))) singers.set(nameKey(singer), singer);
  }
  for (const key of titles.keys()) asked.titles.add(key);
  for (const key of singers.keys()) asked.singers.add(key);
  const { songs } = await songsOfTitles(titles.values());
  const foundSingers = (
    await runPool([...singers.values()], LOOKUP_WIDTH, async (name) =>
      (await deps.findSingers(name).catch((): Singer[] => [])).filter((singer) => nameKey(singer.name) === nameKey(name)),
    )
  ).flat();
  // Albums of a known singer that the snapshot does not list.
  const withSingers: LibrarySnapshot = { songs: [], singers: unique([known.singers, foundSingers]), albums: known.albums };
  const albums = new Map<string, { title: string; singer: Singer }>();
  for (const item of items) {
    const title = item.album.trim();
    if (title === "" || item.title.trim() === "") continue;
    const singer = findSinger(item.singer, withSingers);
    if (!singer || findAlbum(title, singer, known)) continue;
    const key = `${singer.id}\u0000${nameKey(title)}`;
    if (!asked.albums.has(key)) albums.set(key, { title, singer });
  }
  for (const key of albums.keys()) asked.albums.add(key);
  const foundAlbums = (
    await runPool([...albums.values()], LOOKUP_WIDTH, async ({ title, singer }) =>
      (await deps.findAlbums(title, singer.id).catch((): Album[] => [])).filter((album) => nameKey(album.title) === nameKey(title)),
    )
  ).flat();
  return { songs, singers: foundSingers, albums: foundAlbums };
}
