/** Navigation targets one page hands to the next. */
import { create } from "zustand";
import type { Album, Singer } from "../client";
import { storedId } from "../widgets";

export const PLAYLIST_DETAIL_KEY = "music.playlistDetailId";
export const SEARCH_KEYWORD_KEY = "music.searchKeyword";

export interface DetailState {
  singer: Singer | null;
  album: Album | null;
  openSinger(singer: Singer): void;
  openAlbum(album: Album): void;
  clear(): void;
}

export const useDetailStore = create<DetailState>((set) => ({
  singer: null,
  album: null,
  openSinger: (singer) => set({ singer, album: null }),
  openAlbum: (album) => set({ album, singer: null }),
  clear: () => set({ singer: null, album: null }),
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
