/** The catalogue call sets. Every call acts on the space bound to the current token. */
import { ApiClient, buildRequestUrl, getBaseUrl, type JsonBody, type QueryRecord, type RequestOptions } from "./http";
import type {
  Album,
  EnumItem,
  FavoriteStatus,
  GlobalSearchResult,
  LyricMatch,
  Page,
  Playlist,
  ReindexResult,
  Report,
  Singer,
  Song,
} from "./records";

/** Drops absent fields so they are left out of the JSON body. */
export function compactBody(body: Record<string, unknown>): JsonBody {
  const out: JsonBody = {};
  for (const [key, value] of Object.entries(body)) if (value !== undefined) out[key] = value;
  return out;
}

export interface SongListParams {
  pageNum?: number;
  pageSize?: number;
  keyword?: string;
  genre?: string;
  language?: string;
  initial?: string;
  singerId?: number | string;
  albumId?: number | string;
}

export interface SongUpdate {
  title: string;
  /** Decimal text of the chosen singer; absent when not chosen. */
  singerId?: string;
  albumId?: string;
  genre?: string;
  language?: string;
}

export const SongApi = {
  list(params: SongListParams = {}, options?: RequestOptions): Promise<Page<Song>> {
    const { pageNum = 1, pageSize = 20, ...filters } = params;
    return ApiClient.get<Page<Song>>("/api/songs", { pageNum, pageSize, ...filters }, options);
  },
  detail(id: number, options?: RequestOptions): Promise<Song> {
    return ApiClient.get<Song>(`/api/songs/${id}`, undefined, options);
  },
  update(id: number, body: SongUpdate): Promise<unknown> {
    return ApiClient.put(`/api/songs/${id}`, compactBody({ ...body }));
  },
  replaceFiles(id: number, files: { audioFile?: Blob | File; lyricFile?: Blob | File }): Promise<unknown> {
    const form = new FormData();
    if (files.audioFile) form.append("audioFile", files.audioFile);
    if (files.lyricFile) form.append("lyricFile", files.lyricFile);
    return ApiClient.upload(`/api/songs/${id}/files`, form);
  },
  remove(id: number): Promise<unknown> {
    return ApiClient.delete(`/api/songs/${id}`);
  },
  streamPath(id: number): string {
    return `/api/songs/${id}/stream`;
  },
  streamUrl(id: number): string {
    return `${getBaseUrl()}/api/songs/${id}/stream`;
  },
  coverPath(id: number): string {
    return `/api/songs/${id}/cover`;
  },
  lyricPath(id: number): string {
    return `/api/songs/${id}/lyric`;
  },
};

export interface AlbumFilters {
  keyword?: string;
  singerId?: number | string;
  genre?: string;
  initial?: string;
  pageNum?: number;
  pageSize?: number;
}

export interface AlbumBody {
  title: string;
  singerId?: number;
  publishYear?: number;
  company?: string;
  genre?: string;
  description?: string;
}

export const AlbumApi = {
  /** Either `list(keyword, singerId?)` or `list(filters)`. */
  list(keywordOrFilters: string | AlbumFilters = {}, singerId?: number, options?: RequestOptions): Promise<Album[]> {
    const filters: AlbumFilters =
      typeof keywordOrFilters === "string" ? { keyword: keywordOrFilters, singerId } : keywordOrFilters;
    const { pageNum = 1, pageSize = 100, ...rest } = filters;
    return ApiClient.get<Album[]>("/api/albums", { ...rest, pageNum, pageSize }, options);
  },
  create(body: AlbumBody): Promise<Album> {
    return ApiClient.post<Album>("/api/albums", compactBody({ ...body }));
  },
  update(id: number, body: AlbumBody): Promise<Album> {
    return ApiClient.put<Album>(`/api/albums/${id}`, compactBody({ ...body }));
  },
  detail(id: number, options?: RequestOptions): Promise<Album> {
    return ApiClient.get<Album>(`/api/albums/${id}`, undefined, options);
  },
  coverPath(id: number): string {
    return `/api/albums/${id}/cover`;
  },
  uploadCover(id: number, file: Blob | File): Promise<unknown> {
    const form = new FormData();
    form.append("file", file);
    form.append("entityId", String(id));
    return ApiClient.upload("/api/albums/upload/cover", form);
  },
  remove(id: number): Promise<unknown> {
    return ApiClient.delete(`/api/albums/${id}`);
  },
};

export interface SingerFilters {
  keyword?: string;
  genre?: string;
  language?: string;
  initial?: string;
  pageNum?: number;
  pageSize?: number;
}

export interface SingerBody {
  name: string;
  genre?: string;
  language?: string;
  intro?: string;
}

export const SingerApi = {
  /** Either `list(keyword)` or `list(filters)`. */
  list(keywordOrFilters: string | SingerFilters = {}, options?: RequestOptions): Promise<Singer[]> {
    const filters: SingerFilters =
      typeof keywordOrFilters === "string" ? { keyword: keywordOrFilters } : keywordOrFilters;
    const { pageNum = 1, pageSize = 100, ...rest } = filters;
    return ApiClient.get<Singer[]>("/api/singers", { ...rest, pageNum, pageSize }, options);
  },
  create(body: SingerBody): Promise<Singer> {
    return ApiClient.post<Singer>("/api/singers", compactBody({ ...body }));
  },
  update(id: number, body: SingerBody): Promise<Singer> {
    return ApiClient.put<Singer>(`/api/singers/${id}`, compactBody({ ...body }));
  },
  detail(id: number, options?: RequestOptions): Promise<Singer> {
    return ApiClient.get<Singer>(`/api/singers/${id}`, undefined, options);
  },
  avatarPath(id: number): string {
    return `/api/singers/${id}/avatar/image`;
  },
  uploadAvatar(id: number, file: Blob | File): Promise<unknown> {
    const form = new FormData();
    form.append("file", file);
    return ApiClient.upload(`/api/singers/${id}/avatar`, form);
  },
  remove(id: number): Promise<unknown> {
    return ApiClient.delete(`/api/singers/${id}`);
  },
};

export const EnumApi = {
  genres(options?: RequestOptions): Promise<EnumItem[]> {
    return ApiClient.get<EnumItem[]>("/api/enums/genres", undefined, options);
  },
  languages(options?: RequestOptions): Promise<EnumItem[]> {
    return ApiClient.get<EnumItem[]>("/api/enums/languages", undefined, options);
  },
};

export const FavoriteApi = {
  list(params: { keyword?: string; pageNum?: number; pageSize?: number } = {}, options?: RequestOptions): Promise<Page<Song>> {
    const { pageNum = 1, pageSize = 30, keyword } = params;
    return ApiClient.get<Page<Song>>("/api/favorites", { keyword, pageNum, pageSize }, options);
  },
  add(songId: number): Promise<unknown> {
    return ApiClient.post(`/api/favorites/${songId}`, {});
  },
  remove(songId: number): Promise<unknown> {
    return ApiClient.delete(`/api/favorites/${songId}`);
  },
  status(songId: number, options?: RequestOptions): Promise<FavoriteStatus> {
    return ApiClient.get<FavoriteStatus>(`/api/favorites/${songId}/status`, undefined, options);
  },
};

export const PlaylistApi = {
  list(params: { keyword?: string; pageNum?: number; pageSize?: number } = {}, options?: RequestOptions): Promise<Playlist[]> {
    const { pageNum = 1, pageSize = 50, keyword } = params;
    return ApiClient.get<Playlist[]>("/api/playlists", { keyword, pageNum, pageSize }, options);
  },
  detail(id: number, options?: RequestOptions): Promise<Playlist> {
    return ApiClient.get<Playlist>(`/api/playlists/${id}`, undefined, options);
  },
  create(body: { name: string; description?: string }): Promise<unknown> {
    return ApiClient.post("/api/playlists", compactBody({ ...body }));
  },
  update(id: number, body: { name: string; description?: string }): Promise<unknown> {
    return ApiClient.put(`/api/playlists/${id}`, compactBody({ ...body }));
  },
  uploadCover(id: number, file: Blob | File): Promise<unknown> {
    const form = new FormData();
    form.append("file", file);
    return ApiClient.upload(`/api/playlists/${id}/cover`, form);
  },
  delete(id: number): Promise<unknown> {
    return ApiClient.delete(`/api/playlists/${id}`);
  },
  addSongs(id: number, songIds: number[]): Promise<unknown> {
    return ApiClient.post(`/api/playlists/${id}/songs`, { songIds });
  },
  removeSong(id: number, songId: number): Promise<unknown> {
    return ApiClient.delete(`/api/playlists/${id}/songs/${songId}`);
  },
  reorderSongs(id: number, songIds: number[]): Promise<unknown> {
    return ApiClient.put(`/api/playlists/${id}/songs/reorder`, { songIds });
  },
};

export const SearchApi = {
  global(keyword: string, top = 5, options?: RequestOptions): Promise<GlobalSearchResult> {
    return ApiClient.get<GlobalSearchResult>("/api/search", { keyword, top }, options);
  },
  /** Lyric search; a service without the lyric endpoint (404) answers from the global search. */
  async lyrics(keyword: string, top = 30, options?: RequestOptions): Promise<LyricMatch[]> {
    try {
      return await ApiClient.get<LyricMatch[]>("/api/search/lyrics", { keyword, top }, options);
    } catch (error) {
      const text = error instanceof Error ? error.message : String(error);
      if (!text.includes("404")) throw error;
      const result = await SearchApi.global(keyword, top, options);
      return result?.lyricSongs ?? [];
    }
  },
  reindexLyrics(limit = 200): Promise<ReindexResult> {
    return ApiClient.post<ReindexResult>(`/api/search/lyrics/reindex?limit=${limit}`, {});
  },
};

export const ReportApi = {
  create(report: Report): Promise<unknown> {
    return ApiClient.post("/api/reports", { ...report });
  },
};

/** Service path of a song cover and the record's own fallback address. */
export function songCover(song: Pick<Song, "id" | "coverUrl" | "fullCoverUrl">): { path: string; fallback: string } {
  return { path: SongApi.coverPath(song.id), fallback: song.fullCoverUrl || song.coverUrl || "" };
}

/** Album cover; `versioned` adds `?v=` with the stored address (the library page's form). */
export function albumCover(
  album: Pick<Album, "id" | "coverUrl" | "fullCoverUrl">,
  versioned = false,
): { path: string; fallback: string } {
  const stored = album.fullCoverUrl || album.coverUrl || "";
  const path = AlbumApi.coverPath(album.id);
  return { path: versioned && stored ? `${path}?v=${encodeURIComponent(stored)}` : path, fallback: stored };
}

/** Singer avatar; `versioned` adds `?v=` with the stored address (the library page's form). */
export function singerAvatar(
  singer: Pick<Singer, "id" | "avatarUrl" | "fullAvatarUrl">,
  versioned = false,
): { path: string; fallback: string } {
  const stored = singer.fullAvatarUrl || singer.avatarUrl || "";
  const path = SingerApi.avatarPath(singer.id);
  return { path: versioned && stored ? `${path}?v=${encodeURIComponent(stored)}` : path, fallback: stored };
}

/** Playlists have no service path: the record's own address is loaded directly. */
export function playlistCover(playlist: Pick<Playlist, "coverUrl" | "fullCoverUrl">): string {
  return playlist.fullCoverUrl || playlist.coverUrl || "";
}

/** Full address of a service path, for readers that need one. */
export function serviceUrl(path: string, query?: QueryRecord): string {
  return buildRequestUrl(path, query);
}
