import { create } from "zustand";

/** How many downloads are fetching or saving right now; signing out asks first while any run. */
export interface RunningDownloadsState {
  count: number;
  begin(): void;
  end(): void;
}

export const useRunningDownloads = create<RunningDownloadsState>((set) => ({
  count: 0,
  begin: () => set((state) => ({ count: state.count + 1 })),
  end: () => set((state) => ({ count: Math.max(0, state.count - 1) })),
}));

/** Runs one download, counted while it runs. */
export async function counted<T>(run: () => Promise<T>): Promise<T> {
  const { begin, end } = useRunningDownloads.getState();
  begin();
  try {
    return await run();
  } finally {
    end();
  }
}
