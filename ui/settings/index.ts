export {
  CLOUD_ONLY_TEXT,
  DEFAULT_DOWNLOAD_DIR,
  DOWNLOAD_DIR_KEY,
  DOWNLOAD_LYRICS_KEY,
  downloadFileName,
  downloadSong,
} from "./download";
export type { DownloadableSong, DownloadRecord, NewDownloadRecord } from "./download";
export {
  DOWNLOAD_HISTORY_KEY,
  DownloadHistoryStore,
  readDownloadHistory,
  useDownloadHistoryStore,
} from "./download-history";
export type { DownloadHistoryState } from "./download-history";
export {
  AppearanceStore,
  GLOBAL_STYLES,
  resolveImmersiveStyle,
  STYLE_SOURCES,
  useAppearanceStore,
} from "./appearance-store";
export type {
  AppearanceState,
  ImmersiveGlobalStyle,
  ImmersiveStyleSource,
  ResolvedImmersiveStyle,
} from "./appearance-store";
export { SkinsPage } from "./skins-page";
export { useThemeStore } from "./theme-store";
export type { Theme } from "./theme";
