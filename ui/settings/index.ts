export {
  CLOUD_ONLY_TEXT,
  DEFAULT_DOWNLOAD_DIR,
  DOWNLOAD_DIR_KEY,
  DOWNLOAD_LYRICS_KEY,
  downloadFileName,
  downloadSong,
} from "./download";
export type { DownloadableSong, DownloadRecord, NewDownloadRecord } from "./download";
export { downloadProgressText } from "./download";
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
export { SettingsPage } from "./settings-page";
export { UserCenterPage } from "./user-center-page";
export type { UserCenterPageProps } from "./user-center-page";
export {
  AUTO_CLEAN_CACHE_KEY,
  AUTO_OPEN_QUEUE_KEY,
  CACHE_LIMIT_KEY,
  RESUME_PLAYBACK_KEY,
  RESUME_PROGRESS_KEY,
  SETTINGS_TAB_EVENT,
  SETTINGS_TAB_KEY,
  readCacheLimit,
  readSettingsTab,
  readSwitch,
} from "./preferences";
export { UserApi, FeedbackApi } from "./user-api";
export type { UserMe, UserProfile } from "./user-api";
