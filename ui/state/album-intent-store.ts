/** The album the upload page should add new songs to, set by the album page's "新增歌曲". */
import { create } from "zustand";

export interface AlbumIntent {
  type: "album";
  albumId: number;
  albumTitle: string;
  singerId?: number;
  singerName?: string;
}

export interface AlbumIntentState {
  intent: AlbumIntent | null;
  setAlbumIntent(intent: AlbumIntent): void;
  clearIntent(): void;
}

export const useAlbumIntentStore = create<AlbumIntentState>((set) => ({
  intent: null,
  setAlbumIntent: (intent) => set({ intent }),
  clearIntent: () => set({ intent: null }),
}));

export const AlbumIntentStore = useAlbumIntentStore;
