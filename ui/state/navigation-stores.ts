/** Navigation targets one page hands to the next. */
import { create } from "zustand";
import type { Album, Singer } from "../client";
import { storedId } from "../widgets";

export const PLAYLIST_DETAIL_KEY = "music.playlistDetailId";
export const SEARCH_KEYWORD_KEY = "music.searchKeyword";
export const DETAIL_TARGET_KEY = "music.detailTarget";

/** Which singer or album the detail page shows, kept so a restart or reload opens it again. */
export interface DetailTarget {
  kind: "singer" | "album";
  id: number;
}

export function readStoredDetailTarget(): DetailTarget | null {
  try {
    const value: unknown = JSON.parse(localStorage.getItem(DETAIL_TARGET_KEY) ?? "null");
    if (typeof value !== "object" || value === null) return null;
    const { kind, id } = value as Record<string, unknown>;
    if ((kind !== "singer" && kind !== "album") || typeof id !== "number" || !Number.isInteger(id) || id <= 0)
      return null;
    return { kind, id };
  } catch {
    return null;
  }
}

function storeDetailTarget(target: DetailTarget | null): DetailTarget | null {
  if (target) localStorage.setItem(DETAIL_TARGET_KEY, JSON.stringify(target));
  else localStorage.removeItem(DETAIL_TARGET_KEY);
  return target;
}

export interface DetailState {
  singer: Singer | null;
  album: Album | null;
  /** The ids of the item shown; after a restart this is all there is until the record is read again. */
  target: DetailTarget | null;
  openSinger(singer: Singer): void;
  openAlbum(album: Album): void;
  clear(): void;
}

export const useDetailStore = create<DetailState>((set) => ({
  singer: null,
  album: null,
  target: readStoredDetailTarget(),
  openSinger: (singer) => set({ singer, album: null, target: storeDetailTarget({ kind: "singer", id: singer.id }) }),
  openAlbum: (album) => set({ album, singer: null, target: storeDetailTarget({ kind: "album", id: album.id }) }),
  clear: () => set({ singer: null, album: null, target: storeDetailTarget(null) }),
}));

const storedPlaylistId = storedId(PLAYLIST_DETAIL_KEY);

export function readStoredPlaylistId(): number | null {
  return storedPlaylistId.read();
}

export interface PlaylistDetailState {
  playlistId: number | null;
  openPlaylist(playlistId: number): void;
  clear(): void;
}

export const usePlaylistDetailStore = create<PlaylistDetailState>((set) => ({
  playlistId: storedPlaylistId.read(),
  openPlaylist(playlistId) {
    storedPlaylistId.write(playlistId);
    set({ playlistId });
  },
  clear() {
    storedPlaylistId.write(null);
    set({ playlistId: null });
  },
}));

export interface SearchKeywordState {
  keyword: string;
  setKeyword(keyword: string): void;
  clear(): void;
}

export const useSearchKeywordStore = create<SearchKeywordState>((set) => ({
  keyword: localStorage.getItem(SEARCH_KEYWORD_KEY) ?? "",
  setKeyword(text) {
    const keyword = text.trim();
    if (keyword) localStorage.setItem(SEARCH_KEYWORD_KEY, keyword);
    else localStorage.removeItem(SEARCH_KEYWORD_KEY);
    set({ keyword });
  },
  clear() {
    localStorage.removeItem(SEARCH_KEYWORD_KEY);
    set({ keyword: "" });
  },
}));

export const DetailStore = useDetailStore;
export const PlaylistDetailStore = usePlaylistDetailStore;
export const SearchKeywordStore = useSearchKeywordStore;
