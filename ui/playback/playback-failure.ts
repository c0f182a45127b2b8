import { createStore } from "zustand/vanilla";
import { useStore } from "zustand";

/** Why the current song cannot play, for the player bar; "" when nothing failed. */
export interface PlaybackFailureState {
  text: string;
  show(text: string): void;
  clear(): void;
}

export const playbackFailure = createStore<PlaybackFailureState>()((set) => ({
  text: "",
  show: (text) => set({ text }),
  clear: () => set((state) => (state.text ? { text: "" } : state)),
}));

export function usePlaybackFailure(): string {
  return useStore(playbackFailure, (state) => state.text);
}
