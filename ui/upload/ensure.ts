// Finding or creating the singer and album of an item at upload time. Each
// name is looked up and created once, however many uploads ask for it at
// the same moment; a failure frees the name so the next run tries again.
// Every request goes out with the token of the current space, so a lookup
// belongs to the space it started in: once the caches are cleared (the
// space changed) it sends nothing more and fails with SPACE_LEFT_ERROR.
import { sameName, type Album, type Singer } from "../client";
import type { ImportAlbumMetadata, ImportArtistMetadata } from "../host";
import { imageContentType } from "./upload-api";
import { uploadDeps } from "./upload-deps";
import type { EmbeddedArtwork } from "./upload-types";

export const SPACE_LEFT_ERROR = "当前空间已切换，本条目未上传。";

export interface WorkspaceRows {
  artists: readonly ImportArtistMetadata[];
  albums: readonly ImportAlbumMetadata[];
}

const hasAvatar = (singer: Singer) => Boolean(singer.avatarUrl || singer.fullAvatarUrl);
const hasCover = (album: Album) => Boolean(album.coverUrl || album.fullCoverUrl);

function sourceWord(fromPackage: boolean): string {
  return fromPackage ? "package" : "songs";
}

async function uploadWorkspaceImage(path: string, send: (blob: Blob, fileName: string) => Promise<unknown>) {
  const file = await uploadDeps().readFile(path);
  const type = imageContentType(file.fileName);
  await send(new Blob([file.blob], { type }), file.fileName);
}

function artworkBlob(artwork: EmbeddedArtwork): { blob: Blob; fileName: string } {
  const type = artwork.mimeType || "image/jpeg";
  return { blob: new Blob([artwork.bytes as Uint8Array<ArrayBuffer>], { type }), fileName: artwork.fileName || "cover.jpg" };
}

export interface Ensurer {
  ensureSinger(name: string, fromPackage: boolean): Promise<Singer>;
  ensureAlbum(title: string, singer: Singer, artwork: EmbeddedArtwork | undefined, fromPackage: boolean): Promise<Album>;
  /** Forgets every name; lookups still in flight send nothing more. */
  clear(): void;
}

export function createEnsurer(workspace: () => WorkspaceRows | null): Ensurer {
  const singers = new Map<string, Promise<Singer>>();
  const albums = new Map<string, Promise<Album>>();
  // Package items and picked files keep separate caches (a package row may
  // bring an avatar or cover), but lookups of one name take turns across
  // both, so the second finds what the first created: one name, one record.
  const nameTurns = new Map<string, Promise<unknown>>();
  // Advanced by clear(): work started under another epoch stops before its next request.
  let epoch = 0;
  /** The checked form of the dependencies for work started now. */
  function service() {
    const started = epoch;
    const deps = uploadDeps();
    return <A extends unknown[], R>(call: (...args: A) => Promise<R>) =>
      (...args: A): Promise<R> => {
        if (epoch !== started) return Promise.reject(new Error(SPACE_LEFT_ERROR));
        return call.apply(deps, args);
      };
  }

  function inTurn<T>(name: string, work: () => Promise<T>): Promise<T> {
    const result = (nameTurns.get(name) ?? Promise.resolve()).then(work);
    nameTurns.set(name, result.catch(() => undefined));
    return result;
  }

  async function lookupSinger(name: string, fromPackage: boolean): Promise<Singer> {
    const checked = service();
    const deps = uploadDeps();
    const uploadAvatar = checked(deps.uploadAvatar);
    const row = fromPackage ? workspace()?.artists.find((artist) => sameName(artist.name, name)) : undefined;
    const found = (await checked(deps.findSingers)(name.trim())).find((singer) => sameName(singer.name, name));
    if (found) {
      if (row?.avatarPath && !hasAvatar(found)) {
        await uploadWorkspaceImage(row.avatarPath, (blob, fileName) => uploadAvatar(found.id, blob, fileName));
      }
      return found;
    }
    const created = await checked(deps.createSinger)({
      name: name.trim(),
      language: row?.language || undefined,
      genre: row?.genre || undefined,
      intro: row?.intro || undefined,
    });
    if (row?.avatarPath) {
      await uploadWorkspaceImage(row.avatarPath, (blob, fileName) => uploadAvatar(created.id, blob, fileName));
    }
    return created;
  }

  function ensureSinger(name: string, fromPackage: boolean): Promise<Singer> {
    const key = `${sourceWord(fromPackage)}:${name.trim().toLowerCase()}`;
    const cached = singers.get(key);
    if (cached) return cached;
    const pending = inTurn(`singer:${name.trim().toLowerCase()}`, () => lookupSinger(name, fromPackage));
    singers.set(key, pending);
    pending.catch(() => {
      if (singers.get(key) === pending) singers.delete(key);
    });
    return pending;
  }

  // Cover uploads of one album are chained so that only the first one happens.
  async function coverWithArtwork(album: Album, artwork: EmbeddedArtwork, checked = service()): Promise<void> {
    const { blob, fileName } = artworkBlob(artwork);
    await checked(uploadDeps().uploadCover)(album.id, blob, fileName);
    markCovered(album);
  }

  function markCovered(album: Album): void {
    if (!hasCover(album)) album.coverUrl = "uploaded";
  }

  async function lookupAlbum(title: string, singer: Singer, artwork: EmbeddedArtwork | undefined, fromPackage: boolean) {
    const checked = service();
    const deps = uploadDeps();
    const uploadCover = checked(deps.uploadCover);
    const row = fromPackage
      ? workspace()?.albums.find((album) => sameName(album.title, title) && sameName(album.singer, singer.name))
      : undefined;
    const found = (await checked(deps.findAlbums)(title.trim(), singer.id)).find((album) => sameName(album.title, title));
    if (found) {
      const record = { ...found };
      if (row?.coverPath && !hasCover(record)) {
        await uploadWorkspaceImage(row.coverPath, (blob, fileName) => uploadCover(record.id, blob, fileName));
        markCovered(record);
      } else if (!row?.coverPath && artwork && !hasCover(record)) {
        await coverWithArtwork(record, artwork, checked);
      }
      return record;
    }
    const created = { ...(await checked(deps.createAlbum)({
      title: title.trim(),
      singerId: singer.id,
      publishYear: row?.publishYear ?? undefined,
      company: row?.company || undefined,
      genre: row?.genre || undefined,
      description: row?.description || undefined,
    })) };
    if (row?.coverPath) {
      await uploadWorkspaceImage(row.coverPath, (blob, fileName) => uploadCover(created.id, blob, fileName));
      markCovered(created);
    } else if (artwork) {
      await coverWithArtwork(created, artwork, checked);
    }
    return created;
  }

  // Later arrivals with artwork on an album that is still without a cover
  // take turns, so the cover is uploaded once.
  const coverTurns = new Map<string, Promise<unknown>>();

  async function ensureAlbum(
    title: string,
    singer: Singer,
    artwork: EmbeddedArtwork | undefined,
    fromPackage: boolean,
  ): Promise<Album> {
    const key = `${sourceWord(fromPackage)}:${singer.id}:${title.trim().toLowerCase()}`;
    const cached = albums.get(key);
    if (cached) {
      const checked = service();
      const album = await cached;
      if (!artwork || hasCover(album)) return album;
      const turn = (coverTurns.get(key) ?? Promise.resolve()).then(async () => {
        if (!hasCover(album)) await coverWithArtwork(album, artwork, checked);
      });
      coverTurns.set(key, turn.catch(() => undefined));
      // A failed cover upload frees the album's name, so that a later item
      // of the run looks it up again and tries its cover once more.
      turn.catch(() => {
        if (albums.get(key) === cached) albums.delete(key);
      });
      await turn;
      return album;
    }
    const pending = inTurn(`album:${singer.id}:${title.trim().toLowerCase()}`, () =>
      lookupAlbum(title, singer, artwork, fromPackage),
    );
    albums.set(key, pending);
    pending.catch(() => {
      if (albums.get(key) === pending) albums.delete(key);
    });
    return pending;
  }

  return {
    ensureSinger,
    ensureAlbum,
    clear() {
      epoch += 1;
      singers.clear();
      albums.clear();
      coverTurns.clear();
      nameTurns.clear();
    },
  };
}
