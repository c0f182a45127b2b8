/** The current theme of the main window, shared by the layout and the skins page. */
import { create } from "zustand";
import { applyTheme, readTheme, type Theme } from "./theme";

export interface ThemeState {
  theme: Theme;
  setTheme(theme: Theme): void;
}

export const useThemeStore = create<ThemeState>((set) => ({
  theme: readTheme(),
  setTheme(theme) {
    applyTheme(theme);
    set({ theme });
  },
}));
