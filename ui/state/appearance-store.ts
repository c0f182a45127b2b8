/** Style preferences of the immersive player, each a string in local storage. */
import { create } from "zustand";
import type { Theme } from "./theme";

export type ImmersiveStyleSource = "global" | "cover";
export type ImmersiveGlobalStyle = "auto" | "pastel" | "dark" | "warm" | "neon" | "galaxy";
export type ResolvedImmersiveStyle = Exclude<ImmersiveGlobalStyle, "auto"> | "cover";

export const STYLE_SOURCE_KEY = "music.appearance.immersiveStyleSource";
export const GLOBAL_STYLE_KEY = "music.appearance.immersiveGlobalStyle";
export const REDUCED_MOTION_KEY = "music.appearance.immersiveReducedMotion";

export interface OptionInfo<T extends string> {
  value: T;
  label: string;
  description: string;
}

export const STYLE_SOURCES: readonly OptionInfo<ImmersiveStyleSource>[] = [
  { value: "global", label: "跟随全局皮肤", description: "使用下方选择的静态风格。" },
  { value: "cover", label: "跟随封面氛围", description: "从当前歌曲封面取色，铺出背景氛围。" },
];

export const GLOBAL_STYLES: readonly OptionInfo<ImmersiveGlobalStyle>[] = [
  { value: "auto", label: "自动搭配", description: "浅色蓝粉，深色霓虹。" },
  { value: "pastel", label: "蓝粉清透", description: "蓝粉渐变，干净轻盈。" },
  { value: "dark", label: "固定深色", description: "暗色舞台，适合夜间。" },
  { value: "warm", label: "柔和暖色", description: "偏暖安静，适合舒缓歌曲。" },
  { value: "neon", label: "霓虹律动", description: "高饱和，更有节奏感。" },
  { value: "galaxy", label: "星蓝夜幕", description: "深蓝星点，清凉有空间感。" },
];

function readKey(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function writeKey(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // ignored: the preference still holds for this run
  }
}

export function readStyleSource(): ImmersiveStyleSource {
  return readKey(STYLE_SOURCE_KEY) === "cover" ? "cover" : "global";
}

export function readGlobalStyle(): ImmersiveGlobalStyle {
  const stored = readKey(GLOBAL_STYLE_KEY);
  return GLOBAL_STYLES.find((style) => style.value === stored)?.value ?? "auto";
}

export function readReducedMotion(): boolean {
  return readKey(REDUCED_MOTION_KEY) === "true";
}

/** The style the immersive player wears: the cover's, else the static style, `auto` following the theme. */
export function resolveImmersiveStyle(
  source: ImmersiveStyleSource,
  style: ImmersiveGlobalStyle,
  theme: Theme,
): ResolvedImmersiveStyle {
  if (source === "cover") return "cover";
  if (style === "auto") return theme === "light" ? "pastel" : "neon";
  return style;
}

export interface AppearanceState {
  immersiveStyleSource: ImmersiveStyleSource;
  immersiveGlobalStyle: ImmersiveGlobalStyle;
  immersiveReducedMotion: boolean;
  setImmersiveStyleSource(source: ImmersiveStyleSource): void;
  setImmersiveGlobalStyle(style: ImmersiveGlobalStyle): void;
  setImmersiveReducedMotion(on: boolean): void;
  resetImmersiveStyle(): void;
}

function appearanceState(): Pick<AppearanceState, "immersiveStyleSource" | "immersiveGlobalStyle" | "immersiveReducedMotion"> {
  return {
    immersiveStyleSource: readStyleSource(),
    immersiveGlobalStyle: readGlobalStyle(),
    immersiveReducedMotion: readReducedMotion(),
  };
}

export const useAppearanceStore = create<AppearanceState>((set) => ({
  ...appearanceState(),
  setImmersiveStyleSource(source) {
    writeKey(STYLE_SOURCE_KEY, source);
    set({ immersiveStyleSource: source });
  },
  setImmersiveGlobalStyle(style) {
    writeKey(GLOBAL_STYLE_KEY, style);
    set({ immersiveGlobalStyle: style });
  },
  setImmersiveReducedMotion(on) {
    writeKey(REDUCED_MOTION_KEY, on ? "true" : "false");
    set({ immersiveReducedMotion: on });
  },
  resetImmersiveStyle() {
    writeKey(STYLE_SOURCE_KEY, "global");
    writeKey(GLOBAL_STYLE_KEY, "auto");
    writeKey(REDUCED_MOTION_KEY, "false");
    set({ immersiveStyleSource: "global", immersiveGlobalStyle: "auto", immersiveReducedMotion: false });
  },
}));

/** The store itself, for code outside React. */
export const AppearanceStore = useAppearanceStore;

/** Reads the keys again (tests and a fresh start). */
export function reloadAppearance(): void {
  useAppearanceStore.setState(appearanceState());
}
