// What the queue needs from outside: the service's calls, the host's files,
// the tag reader and the duration probe. The page uses the real ones; tests
// put a fake service in their place.
import { AlbumApi, SingerApi, SongApi, type Album, type AlbumBody, type Singer, type SingerBody, type Song } from "../client";
import { isDesktop, readLocalFileBlob, scanImportWorkspace, type ImportWorkspaceScan } from "../host";
import { readAudioTags } from "../state";
import { probeDuration } from "./probe-duration";
import { UploadApi, type PrecheckRequest, type SongUploadRequest } from "./upload-api";
import type { EmbeddedArtwork, TagSource, UploadPrecheck } from "./upload-types";

export type { TagSource } from "./upload-types";

export interface ReadFile {
  fileName: string;
  blob: Blob;
}

export interface ItemTags {
  title?: string;
  singer?: string;
  album?: string;
  lyrics?: string;
  artwork?: EmbeddedArtwork;
  duration?: number;
}

export interface UploadDeps {
  precheck(request: PrecheckRequest): Promise<UploadPrecheck>;
  uploadSong(request: SongUploadRequest): Promise<unknown>;
  findSingers(keyword: string): Promise<Singer[]>;
  createSinger(body: SingerBody): Promise<Singer>;
  uploadAvatar(singerId: number, file: Blob, fileName: string): Promise<unknown>;
  findAlbums(keyword: string, singerId: number): Promise<Album[]>;
  createAlbum(body: AlbumBody): Promise<Album>;
  uploadCover(albumId: number, file: Blob, fileName: string): Promise<unknown>;
  /** The space's songs whose names hold the keyword, as its index answers (every page). */
  findSongs(keyword: string): Promise<Song[]>;
  isDesktop(): boolean;
  /**
   * A local file through the host, as a Blob the engine holds: the bytes
   * stay out of the script's heap and stream from there into the request.
   */
  readFile(path: string): Promise<ReadFile>;
  readTags(source: TagSource): Promise<ItemTags | null>;
  /** Whole seconds, or undefined when unknown within the time limit. */
  probeDuration(source: TagSource): Promise<number | undefined>;
  scanWorkspace(directory: string): Promise<ImportWorkspaceScan>;
  /** Marks the areas an upload changes as stale. */
  invalidate(): Promise<void>;
}

// A keyword also matches singers and albums: a common word may need pages.
const FIND_SONG_PAGE_SIZE = 500;
const FIND_SONG_PAGES = 20;

const defaults: UploadDeps = {
  precheck: (request) => UploadApi.precheck(request),
  uploadSong: (request) => UploadApi.upload(request),
  findSingers: (keyword) => SingerApi.list({ keyword, pageNum: 1, pageSize: 100 }),
  createSinger: (body) => SingerApi.create(body),
  uploadAvatar: (id, file, fileName) => SingerApi.uploadAvatar(id, new File([file], fileName, { type: file.type })),
  findAlbums: (keyword, singerId) => AlbumApi.list({ keyword, singerId, pageNum: 1, pageSize: 100 }),
  createAlbum: (body) => AlbumApi.create(body),
  uploadCover: (id, file, fileName) => AlbumApi.uploadCover(id, new File([file], fileName, { type: file.type })),
  findSongs: async (keyword) => {
    const songs: Song[] = [];
    for (let pageNum = 1; pageNum <= FIND_SONG_PAGES; pageNum += 1) {
      const page = await SongApi.list({ keyword, pageNum, pageSize: FIND_SONG_PAGE_SIZE });
      const list = page?.list ?? [];
      songs.push(...list);
      if (list.length < FIND_SONG_PAGE_SIZE || songs.length >= (page?.total ?? 0)) break;
    }
    return songs;
  },
  isDesktop,
  readFile: (path) => readLocalFileBlob(path),
  readTags: (source) =>
    readAudioTags({
      path: source.filePath,
      fileName: source.fileName,
      fileSize: source.fileSize,
      modifiedAt: source.modifiedAt,
      fileFormat: source.fileFormat,
      browserFile: source.browserFile,
    }),
  probeDuration: (source) => probeDuration(source, isDesktop()),
  scanWorkspace: (directory) => scanImportWorkspace(directory),
  invalidate: async () => undefined,
};

let current: UploadDeps = defaults;

export function uploadDeps(): UploadDeps {
  return current;
}

/** Replaces some of the dependencies; `resetUploadDeps` brings the real ones back. */
export function setUploadDeps(overrides: Partial<UploadDeps>): void {
  current = { ...current, ...overrides };
}

export function resetUploadDeps(): void {
  current = defaults;
}
