import { useEffect, useState } from "react";
import { fetchBinary } from "../client";

const CACHE_LIMIT_KEY = "music.settings.cacheLimit";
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

function applyLimit(): void {
  const limit = imageCacheLimit();
  if (!Number.isFinite(limit)) return;
  let total = 0;
  for (const image of held.values()) total += image.size;
  while (total > limit && held.size > 0) {
    let oldestPath = "";
    let oldest: HeldImage | undefined;
    for (const [path, image] of held) {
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
  }
}

let generation = 0;

async function download(path: string): Promise<string> {
  const started = generation;
  const { bytes, contentType } = await fetchBinary(path);
  const blob = new Blob([bytes], contentType ? { type: contentType } : undefined);
  const address = URL.createObjectURL(blob);
  // A result that outlives `clearImageCache` is handed to its callers but not kept.
  if (started !== generation) return address;
  const image: HeldImage = { address, size: bytes.byteLength, lastUse: 0, useOrder: 0 };
  touch(image);
  held.set(path, image);
  pending.delete(path);
  applyLimit();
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
  request.catch(() => undefined);
  pending.set(path, request);
  return request;
}

/** Releases every image and forgets every request, failed ones included. */
export function clearImageCache(): void {
  for (const image of held.values()) URL.revokeObjectURL(image.address);
  held.clear();
  pending.clear();
  generation += 1;
}

function heldAddress(path: string | null | undefined, enabled: boolean): string {
  if (!enabled || !path) return "";
  return held.get(path)?.address ?? "";
}

/** For views: the image's address when known, else "" (loading, disabled, no path, failed). */
export function useCachedImage(path: string | null | undefined, enabled = true): string {
  const [loaded, setLoaded] = useState(() => ({ path, address: heldAddress(path, enabled) }));

  useEffect(() => {
    if (!enabled || !path) return;
    const image = held.get(path);
    if (image) {
      touch(image);
      setLoaded({ path, address: image.address });
      return;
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
    };
  }, [path, enabled]);

  if (!enabled || !path) return "";
  if (loaded.path !== path) return heldAddress(path, enabled);
  return loaded.address;
}
