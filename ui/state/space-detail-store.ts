/** Which space the detail page shows. */
import { create } from "zustand";
import { storedId } from "../widgets";

export const SPACE_DETAIL_KEY = "music.spaceDetailId";

const storedSpaceId = storedId(SPACE_DETAIL_KEY);

export interface SpaceDetailState {
  spaceId: number | null;
  openSpace(spaceId: number): void;
  clear(): void;
}

export const useSpaceDetailStore = create<SpaceDetailState>((set) => ({
  spaceId: storedSpaceId.read(),
  openSpace(spaceId) {
    storedSpaceId.write(spaceId);
    set({ spaceId });
  },
  clear() {
    storedSpaceId.write(null);
    set({ spaceId: null });
  },
}));

export const SpaceDetailStore = useSpaceDetailStore;
