/** Which space the detail page shows. */
import { create } from "zustand";

export const SPACE_DETAIL_KEY = "music.spaceDetailId";

function readStoredId(): number | null {
  const value = Number(localStorage.getItem(SPACE_DETAIL_KEY) ?? "");
  return Number.isFinite(value) && value > 0 ? value : null;
}

export interface SpaceDetailState {
  spaceId: number | null;
  openSpace(spaceId: number): void;
  clear(): void;
}

export const useSpaceDetailStore = create<SpaceDetailState>((set) => ({
  spaceId: readStoredId(),
  openSpace(spaceId) {
    localStorage.setItem(SPACE_DETAIL_KEY, String(spaceId));
    set({ spaceId });
  },
  clear() {
    localStorage.removeItem(SPACE_DETAIL_KEY);
    set({ spaceId: null });
  },
}));

export const SpaceDetailStore = useSpaceDetailStore;
