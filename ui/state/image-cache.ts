import { useEffect, useState, useSyncExternalStore } from "react";
import { fetchBinary } from "../client";
import { CACHE_LIMIT_KEY } from "./preferences";
const MEGABYTE = 1024 * 1024;
const GIGABYTE = 1024 * MEGABYTE;

const LIMITS: Record<string, number> = {
  "500mb": 500 * MEGABYTE,
  "1gb": GIGABYTE,
  "2gb": 2 * GIGABYTE,
  "5gb": 5 * GIGABYTE,
  unlimited: Number.POSITIVE_INFINITY,
};

interface HeldImage {
  address: string;
  size: number;
  lastUse: number;
  /** Order in which the last use was recorded, for equal times. */
  useOrder: number;
}

const held = new Map<string, HeldImage>();
const pending = new Map<string, Promise<string>>();
let useCounter = 0;

/** The byte limit of the image cache as the settings page stored it. */
export function imageCacheLimit(): number {
  return LIMITS[localStorage.getItem(CACHE_LIMIT_KEY) ?? ""] ?? GIGABYTE;
}

function touch(image: HeldImage): string {
  image.lastUse = Date.now();
  useCounter += 1;
  image.useOrder = useCounter;
  return image.address;
}

/** Mounted views per path: an image on screen is not evicted from under its view. */
const shown = new Map<string, number>();

function showing(path: string): () => void {
  shown.set(path, (shown.get(path) ?? 0) + 1);
  return () => {
    const count = (shown.get(path) ?? 1) - 1;
    if (count > 0) shown.set(path, count);
    else shown.delete(path);
  };
}

/** Raised whenever held addresses are released, so that mounted views ask again. */
let releases = 0;
const releaseListeners = new Set<() => void>();

function announceRelease(): void {
  releases += 1;
  for (const listener of [...releaseListeners]) listener();
}

function onRelease(listener: () => void): () => void {
  releaseListeners.add(listener);
  return () => releaseListeners.delete(listener);
}

/**
 * Drops the least recently handed-out images while the sizes add up to more
 * than the limit. The image just stored and images a mounted view shows are
 * kept; they count again once no view shows them.
 */
function applyLimit(justStored: string): void {
  const limit = imageCacheLimit();
  if (!Number.isFinite(limit)) return;
  let total = 0;
  for (const image of held.values()) total += image.size;
  let released = false;
  while (total > limit) {
    let oldestPath = "";
    let oldest: HeldImage | undefined;
    for (const [path, image] of held) {
      if (path === justStored || shown.has(path)) continue;
      if (
        !oldest ||
        image.lastUse < oldest.lastUse ||
        (image.lastUse === oldest.lastUse && image.useOrder < oldest.useOrder)
      ) {
        oldest = image;
        oldestPath = path;
      }
    }
    if (!oldest) break;
    held.delete(oldestPath);
    URL.revokeObjectURL(oldest.address);
    total -= oldest.size;
    released = true;
  }
  if (released) announceRelease();
}

let generation = 0;
let downloads = new AbortController();

/** Images kept on disk for use without the service (covers of songs saved for offline). */
export interface StoredImages {
  /** Whether to look there before asking the service (the service is out of reach). */
  preferred(): boolean;
  read(path: string): Promise<{ bytes: ArrayBuffer; contentType: string } | undefined>;
}

let storedImages: StoredImages | null = null;

/** Where images come from when the service cannot give them; null for nowhere. */
export function setStoredImages(source: StoredImages | null): void {
  storedImages = source;
}

async function fetchImage(path: string): Promise<{ bytes: ArrayBuffer; contentType: string }> {
  const stored = storedImages;
  const kept = () => stored?.read(path).catch(() => undefined) ?? Promise.resolve(undefined);
  if (stored?.preferred()) {
    const image = await kept();
    if (image) return image;
  }
  const signal = downloads.signal;
  try {
    return await fetchBinary(path, undefined, { signal });
  } catch (failure) {
    const image = signal.aborted ? undefined : await kept();
    if (image) return image;
    throw failure;
  }
}

/** The failure of a download that `clearImageCache` overtook; nobody waits for its image. */
function overtaken(): DOMException {
  return new DOMException("image request overtaken by clearing the cache", "AbortError");
}

async function download(path: string): Promise<string> {
  const started = generation;
  const { bytes, contentType } = await fetchImage(path);
  // Bytes that arrive after `clearImageCache` get no address: it would be held by nobody and never released.
  if (started !== generation) throw overtaken();
  const blob = new Blob([bytes], contentType ? { type: contentType } : undefined);
  const address = URL.createObjectURL(blob);
  const image: HeldImage = { address, size: bytes.byteLength, lastUse: 0, useOrder: 0 };
  touch(image);
  held.set(path, image);
  pending.delete(path);
  applyLimit(path);
  return address;
}

/**
 * The in-memory address of an image the service serves only with the session
 * token. Requests for one path are shared; a failed request is remembered and
 * fails again at once until `clearImageCache`.
 */
export function getCachedImage(path: string): Promise<string> {
  const image = held.get(path);
  if (image) return Promise.resolve(touch(image));
  const inFlight = pending.get(path);
  if (inFlight) return inFlight;
  const request = download(path);
  // The failed promise stays in `pending`; keep it from being reported as unhandled.
  request.catch(() => {
    if (pending.get(path) === request) failed.add(path);
  });
  pending.set(path, request);
  return request;
}

/** Paths whose request failed (their failure stays in `pending`). */
const failed = new Set<string>();

/**
 * Forgets the failed requests (the service is back after an outage): the
 * views that show them ask again. Held images stay.
 */
export function retryFailedImages(): void {
  if (failed.size === 0) return;
  for (const path of failed) pending.delete(path);
  failed.clear();
  announceRelease();
}

/**
 * Releases every image and forgets every request, failed ones included.
 * Downloads still on their way are cancelled; mounted views ask again.
 */
export function clearImageCache(): void {
  for (const image of held.values()) URL.revokeObjectURL(image.address);
  held.clear();
  pending.clear();
  failed.clear();
  generation += 1;
  downloads.abort();
  downloads = new AbortController();
  announceRelease();
}

function heldAddress(path: string | null | undefined, enabled: boolean): string {
  if (!enabled || !path) return "";
  return held.get(path)?.address ?? "";
}

/** For views: the image's address when known, else "" (loading, disabled, no path, failed). */
export function useCachedImage(path: string | null | undefined, enabled = true): string {
  const released = useSyncExternalStore(onRelease, () => releases);
  const [loaded, setLoaded] = useState(() => ({ path, address: heldAddress(path, enabled) }));

  useEffect(() => {
    if (!enabled || !path) return;
    const hide = showing(path);
    const image = held.get(path);
    if (image) {
      touch(image);
      setLoaded({ path, address: image.address });
      return hide;
    }
    let current = true;
    getCachedImage(path).then(
      (address) => {
        if (current) setLoaded({ path, address });
      },
      () => {
        if (current) setLoaded({ path, address: "" });
      },
    );
    return () => {
      current = false;
      hide();
    };
    // `released` makes a mounted view ask again once its address was released.
  }, [path, enabled, released]);

  if (!enabled || !path) return "";
  const now = heldAddress(path, enabled);
  if (loaded.path !== path) return now;
  // Never hand out an address that was released since it was loaded.
  if (loaded.address && loaded.address !== now) return now;
  return loaded.address;
}
