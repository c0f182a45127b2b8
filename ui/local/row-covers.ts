// Covers of the local song rows. A song's own cover address (made by the
// metadata cache) is released when its record is trimmed, and ten thousand
// covers held at once would not fit in memory anyway. So a row on screen
// shows the address the metadata cache still holds for its file, else an
// address of its own: made from the file's embedded picture once the row
// has stayed on screen for a moment, kept while any row shows it and for a
// few recently shown rows after, then released.
import { useCallback, useEffect, useSyncExternalStore } from "react";
import { isDesktop } from "../host";
import {
  artworkToFile,
  fileEntryOfSong,
  heldArtworkAddress,
  localMetadataKey,
  onArtworkRelease,
  readAudioTags,
  type LocalFileEntry,
  type LocalSong,
} from "../state";

/**
 * A row must stay this long on screen, with no scrolling meanwhile, before
 * its picture is read: a scroll through the list reads and decodes nothing
 * until it stops, and then only the rows it stopped at.
 */
export const SHOW_DELAY_MS = 120;

let lastScrollAt = Number.NEGATIVE_INFINITY;
if (typeof document !== "undefined") {
  // Scroll events do not bubble; the capturing listener sees every scroller's.
  document.addEventListener(
    "scroll",
    () => {
      lastScrollAt = Date.now();
    },
    { capture: true, passive: true },
  );
}
/** Addresses kept after their rows left the screen, for scrolling back. */
export const KEPT_AFTER_SHOWN = 60;

interface RowCover {
  entry: LocalFileEntry;
  address: string;
  users: number;
  /** Set while the picture is read; cleared when the read ends. */
  loading: boolean;
  /** The read found no picture (or failed): not tried again this session unless the file changes. */
  missing: boolean;
}

const covers = new Map<string, RowCover>();
/** Keys whose rows left, oldest first; their addresses are released beyond `KEPT_AFTER_SHOWN`. */
const unused: string[] = [];
/** The rows showing each key: a change of one cover re-renders only its rows. */
const watchers = new Map<string, Set<() => void>>();

function changed(key: string): void {
  const listeners = watchers.get(key);
  if (listeners) for (const listener of [...listeners]) listener();
}

function watch(key: string, listener: () => void): () => void {
  let listeners = watchers.get(key);
  if (!listeners) {
    listeners = new Set();
    watchers.set(key, listeners);
  }
  const own = listeners;
  own.add(listener);
  return () => {
    own.delete(listener);
    if (own.size === 0 && watchers.get(key) === own) watchers.delete(key);
  };
}

function addressOf(key: string): string {
  return heldArtworkAddress(key) || covers.get(key)?.address || "";
}

function dropUnused(): void {
  while (unused.length > KEPT_AFTER_SHOWN) {
    const key = unused.shift() as string;
    const cover = covers.get(key);
    if (!cover || cover.users > 0) continue;
    if (cover.address) URL.revokeObjectURL(cover.address);
    covers.delete(key);
  }
}

async function load(key: string, entry: LocalFileEntry, cover: RowCover): Promise<void> {
  let address = "";
  try {
    const file = artworkToFile((await readAudioTags(entry))?.artwork);
    if (file) address = URL.createObjectURL(file);
  } catch {
    // an unreadable file keeps the placeholder
  }
  cover.loading = false;
  if (covers.get(key) !== cover) {
    // Released while it was read: nobody shows it.
    if (address) URL.revokeObjectURL(address);
    return;
  }
  cover.address = address;
  cover.missing = !address;
  changed(key);
}

/** Reads the picture of a shown row that has no address to show. */
function startLoad(key: string, cover: RowCover): void {
  if (cover.users === 0 || cover.address || cover.loading || cover.missing || heldArtworkAddress(key)) return;
  cover.loading = true;
  void load(key, cover.entry, cover);
}

// When the metadata cache releases an address a row shows, the row reads its own.
onArtworkRelease((key) => {
  const cover = covers.get(key);
  if (cover) startLoad(key, cover);
  changed(key);
});

/** Marks the key as shown by one more row and starts reading its picture when needed; returns the release. */
function acquire(key: string, entry: LocalFileEntry): () => void {
  let cover = covers.get(key);
  if (!cover) {
    cover = { entry, address: "", users: 0, loading: false, missing: false };
    covers.set(key, cover);
  }
  cover.users += 1;
  const at = unused.indexOf(key);
  if (at >= 0) unused.splice(at, 1);
  startLoad(key, cover);
  const held = cover;
  let released = false;
  return () => {
    if (released) return;
    released = true;
    held.users -= 1;
    if (held.users === 0 && covers.get(key) === held) {
      unused.push(key);
      dropUnused();
    }
  };
}

/** Releases every row address (tests, and a cleared metadata cache). */
export function clearRowCovers(): void {
  for (const cover of covers.values()) if (cover.address) URL.revokeObjectURL(cover.address);
  covers.clear();
  unused.length = 0;
  for (const key of [...watchers.keys()]) changed(key);
}

/** How many row addresses are held now (tests and benchmarks). */
export function rowCoverCount(): number {
  let count = 0;
  for (const cover of covers.values()) if (cover.address) count += 1;
  return count;
}

function fileOf(song: LocalSong): LocalFileEntry | null {
  // Only files of the host whose tags gave a picture, or were read without
  // keeping one: a picked file's address lives with its song, and other
  // songs show their own cover.
  if (!song.localPath || song.browserObjectUrl || !isDesktop()) return null;
  if (!song.coverUrl && !song.localMetadataKey) return null;
  return fileEntryOfSong(song);
}

const noWatch = () => () => undefined;

/** The cover address a row of the song shows: "" for the placeholder. */
export function useRowCover(song: LocalSong): string {
  const entry = fileOf(song);
  const key = entry ? localMetadataKey(entry) : "";
  const subscribe = useCallback((listener: () => void) => watch(key, listener), [key]);
  const address = useSyncExternalStore(key ? subscribe : noWatch, () => (key ? addressOf(key) : ""));
  useEffect(() => {
    if (!entry) return;
    let release: (() => void) | null = null;
    const settle = () => {
      const still = Date.now() - lastScrollAt;
      if (still < SHOW_DELAY_MS) timer = setTimeout(settle, SHOW_DELAY_MS - still);
      else release = acquire(key, entry);
    };
    let timer = setTimeout(settle, SHOW_DELAY_MS);
    return () => {
      clearTimeout(timer);
      release?.();
    };
    // The entry is rebuilt on every render; the key names the file's state.
  }, [key]);
  if (!entry) return song.coverUrl ?? "";
  return address;
}
