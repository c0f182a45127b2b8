/** The main window's theme: read, stored under `music.theme` and applied to the document. */

export type Theme = "dark" | "light";

export const THEME_KEY = "music.theme";

export interface ThemeInfo {
  value: Theme;
  label: string;
  description: string;
}

export const THEMES: readonly ThemeInfo[] = [
  { value: "dark", label: "深色经典", description: "适合长时间整理和夜间播放，当前默认皮肤。" },
  { value: "light", label: "浅色清爽", description: "适合白天使用，信息区更明亮。" },
];

export function readTheme(): Theme {
  let stored: string | null = null;
  try {
    stored = localStorage.getItem(THEME_KEY);
  } catch {
    stored = null;
  }
  return stored === "light" ? "light" : "dark";
}

export function themeLabel(theme: Theme): string {
  return THEMES.find((item) => item.value === theme)?.label ?? THEMES[0].label;
}

/** Marks the whole document with the theme so every style follows it. */
export function markDocumentTheme(theme: Theme): void {
  document.documentElement.dataset.theme = theme;
  document.documentElement.style.colorScheme = theme;
}

/** Stores and applies a theme. */
export function applyTheme(theme: Theme): void {
  try {
    localStorage.setItem(THEME_KEY, theme);
  } catch {
    // ignored: the document still follows the theme
  }
  markDocumentTheme(theme);
}
