/**
 * Turns a cloud song into an address the media element plays.
 *
 * Inside the desktop host the host fetches the song (the token travels in
 * the command, never in an address), keeps it in its audio cache on disk and
 * serves the element from its loopback file server: playback starts with the
 * first bytes. In browser preview an <audio> element cannot send the bearer
 * header, so the song is downloaded whole with the token; the last songs are
 * kept in memory (up to 200 MB) so that replays and single loop start at once.
 */
import { binaryFailure, fetchBinary, getBaseUrl, sentNow, SongApi } from "../client";
import { cloudStreamStatus, isDesktop, openCloudStream, type CloudStreamOpening } from "../host";
import { readAudioCacheLimit, songVersion, SpaceStore, type PlayerSong } from "../state";

export interface CloudSource {
  address: string;
  /** Frees what the address holds; called when the song stops being current. */
  release(): void;
  /**
   * For an address handed out before the service answered: rejects with the
   * failure when it refused (the element's load fails too).
   */
  settled?: Promise<void>;
}

function currentSpace(): string {
  return String(SpaceStore.getState().currentSpaceId || "");
}

/** The key of a song's bytes: the service, the space, the song and its version. */
export function cloudSourceKey(song: PlayerSong): string {
  return [getBaseUrl(), currentSpace(), String(song.id), songVersion(song)].join("\n");
}

// ---- browser preview: whole downloads, the last few kept in memory ----

export const PREVIEW_KEEP_BYTES = 200 * 1024 * 1024;

interface Kept {
  blob: Blob;
}

/** The last downloaded songs, least recently used first. */
const kept = new Map<string, Kept>();
/** Downloads in flight, shared between a play and a fetch ahead of the same song. */
const inFlight = new Map<string, { promise: Promise<Blob>; controller: AbortController; ahead: boolean }>();

function keep(key: string, blob: Blob): void {
  kept.delete(key);
  kept.set(key, { blob });
  let total = 0;
  for (const entry of kept.values()) total += entry.blob.size;
  for (const [name, entry] of kept) {
    if (total <= PREVIEW_KEEP_BYTES || kept.size === 1) break;
    kept.delete(name);
    total -= entry.blob.size;
  }
}

function keptBlob(key: string): Blob | null {
  const entry = kept.get(key);
  if (!entry) return null;
  kept.delete(key);
  kept.set(key, entry);
  return entry.blob;
}

/** Forgets the songs kept in memory (sign-out, space change). */
export function forgetKeptSongs(): void {
  kept.clear();
  for (const flight of inFlight.values()) flight.controller.abort();
  inFlight.clear();
}

function download(key: string, id: number, ahead: boolean): Promise<Blob> {
  const running = inFlight.get(key);
  if (running) {
    if (!ahead) running.ahead = false;
    return running.promise;
  }
  const controller = new AbortController();
  const promise = fetchBinary(SongApi.streamPath(id), undefined, { signal: controller.signal }).then(
    ({ bytes, contentType }) => {
      const blob = new Blob([bytes], contentType ? { type: contentType } : undefined);
      keep(key, blob);
      return blob;
    },
  );
  const flight = { promise, controller, ahead };
  inFlight.set(key, flight);
  const done = () => {
    if (inFlight.get(key) === flight) inFlight.delete(key);
  };
  promise.then(done, done);
  return promise;
}

/** Stops fetches ahead other than the one for `key`. */
function stopOtherFetchesAhead(key: string): void {
  for (const [name, flight] of inFlight) {
    if (name !== key && flight.ahead) {
      flight.controller.abort();
      inFlight.delete(name);
    }
  }
}

// ---- both ----

async function openThroughHost(
  song: PlayerSong & { id: number },
  ahead: boolean,
  now = true,
  handle = false,
): Promise<CloudSource> {
  const sent = sentNow();
  const token = sent.token;
  const path = SongApi.streamPath(song.id);
  const asError = (error: unknown) => (error instanceof Error ? error : new Error(String(error)));
  const check = (opening: CloudStreamOpening) => {
    if (opening.status < 200 || opening.status > 299) throw binaryFailure(path, sent, opening.status, opening.statusText);
  };
  let opening: CloudStreamOpening;
  try {
    opening = await openCloudStream({
      service: getBaseUrl(),
      token,
      space: currentSpace(),
      songId: song.id,
      version: songVersion(song),
      ahead,
      now,
      handle,
      // The element starts loading while the host waits for the service.
      early: !ahead,
      limit: readAudioCacheLimit(),
    });
  } catch (error) {
    throw asError(error);
  }
  if (!opening.pending) check(opening);
  if (!opening.address) throw binaryFailure(path, sent, opening.status, opening.statusText);
  const settled = opening.pending
    ? cloudStreamStatus(opening.handle ?? "").then(check, (error: unknown) => {
        throw asError(error);
      })
    : undefined;
  return { address: opening.address, release() {}, settled };
}

/** An opening started as soon as the song became current, before the player's effects ran. */
let early: { key: string; opening: Promise<CloudSource> } | null = null;

/**
 * Starts opening the host's stream of a song that just became current, so
 * that the host is already asking the service while the page renders; the
 * next `openCloudSource` of the same song takes it over.
 */
export function openCloudSourceEarly(song: PlayerSong & { id: number }): void {
  if (!isDesktop()) return;
  const key = cloudSourceKey(song);
  if (early?.key === key) return;
  const opening = openThroughHost(song, false);
  opening.catch(() => undefined);
  early = { key, opening };
}

/**
 * The address for a cloud song, fetched as the platform allows. Rejects
 * with the download's failure; a 401 or 403 raises the client's events.
 */
export async function openCloudSource(song: PlayerSong & { id: number }): Promise<CloudSource> {
  if (isDesktop()) {
    const started = early;
    early = null;
    if (started?.key === cloudSourceKey(song)) return started.opening;
    return openThroughHost(song, false);
  }
  const key = cloudSourceKey(song);
  const blob = keptBlob(key) ?? (await download(key, song.id, false));
  const address = URL.createObjectURL(blob);
  return { address, release: () => URL.revokeObjectURL(address) };
}

/**
 * Fetches the song that plays next ahead of time (into the host's cache, or
 * into memory in browser preview); null stops a fetch ahead in flight.
 * The host starts it once the current song is fetched whole, or at once
 * when `urgent` (the current song is about to end). Failures are left for
 * the song's own play to show.
 */
export function fetchAhead(song: (PlayerSong & { id: number }) | null, urgent = false): void {
  if (isDesktop()) {
    if (song) openThroughHost(song, true, urgent).catch(() => undefined);
    return;
  }
  const key = song ? cloudSourceKey(song) : "";
  stopOtherFetchesAhead(key);
  if (song && !kept.has(key)) download(key, song.id, true).catch(() => undefined);
}

/**
 * The address of the song that plays next, for a second element to load
 * before the current song ends: the host fetches it ahead at once and
 * serves it as it arrives; browser preview downloads it (or takes it from
 * memory).
 */
export async function openNextSource(song: PlayerSong & { id: number }): Promise<CloudSource> {
  if (isDesktop()) return openThroughHost(song, true, true, true);
  return openCloudSource(song);
}
