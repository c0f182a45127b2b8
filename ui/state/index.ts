// Public surface of the state every feature reads: the current space and
// its roles, page identifiers, history and navigation targets, the player
// store and its queue items, preferences, appearance, downloads, and the
// local media caches with the audio tag reader.
export { AlbumIntentStore, useAlbumIntentStore } from "./album-intent-store";
export type { AlbumIntent, AlbumIntentState } from "./album-intent-store";
export {
  AppearanceStore,
  GLOBAL_STYLES,
  STYLE_SOURCES,
  resolveImmersiveStyle,
  useAppearanceStore,
} from "./appearance-store";
export type {
  AppearanceState,
  ImmersiveGlobalStyle,
  ImmersiveStyleSource,
  ResolvedImmersiveStyle,
} from "./appearance-store";
export {
  CLOSE_EVENT,
  COMMAND_RECORD_KEY,
  DEFAULT_PREFS,
  DISPLAY_PREFS_KEY,
  LOCKED_KEY,
  LYRICS_WINDOW_LABEL,
  LYRIC_FONT_SIZE_KEY,
  LYRIC_POSITION_KEY,
  MAX_FONT_SIZE,
  MIN_FONT_SIZE,
  OFFSET_KEY_PREFIX,
  RECORD_POLL_MS,
  SETTINGS_WINDOW_LABEL,
  SNAPSHOT_RECORD_KEY,
  errorReasonText,
  loadDisplayPrefs,
  offsetText,
  pickerColor,
  readCommand,
  readFontSize,
  readLocked,
  readLyricPosition,
  readOffset,
  readSnapshot,
  snapshotOf,
  steppedOffset,
} from "./desktop-lyrics-records";
export type {
  DesktopLyricsCommandName,
  DesktopLyricsPrefs,
  DesktopLyricsSnapshot,
  LyricsAlign,
  LyricsPosition,
} from "./desktop-lyrics-records";
export {
  DOWNLOAD_HISTORY_KEY,
  DownloadHistoryStore,
  readDownloadHistory,
  useDownloadHistoryStore,
} from "./download-history";
export type { DownloadHistoryState } from "./download-history";
export {
  CLOUD_ONLY_TEXT,
  DEFAULT_DOWNLOAD_DIR,
  DOWNLOAD_DIR_KEY,
  DOWNLOAD_LYRICS_KEY,
  downloadFileName,
  downloadProgressText,
  downloadSong,
} from "./download";
export type { DownloadRecord, DownloadableSong, NewDownloadRecord } from "./download";
export { clearImageCache, getCachedImage, imageCacheLimit, retryFailedImages, useCachedImage } from "./image-cache";
export { consumeLibraryTabHint, initialLibraryTab, openLibraryTab } from "./library-tab-hint";
export type { LibraryTab } from "./library-tab-hint";
export {
  LOCAL_MUSIC_KEY,
  LocalMusicStore,
  decodeLyricBytes,
  fileEntryOfSong,
  flushLocalMusicSave,
  localAlbumTitle,
  localSongFromFile,
  useLocalMusicStore,
} from "./local-songs";
export type { LocalMusicState, LocalSong } from "./local-songs";
export {
  METADATA_LIMIT,
  clearLocalMetadataCache,
  heldArtworkAddress,
  localMetadataStats,
  lookupLocalMetadata,
  lookupManyLocalMetadata,
  onArtworkRelease,
  readCachedLocalMetadata,
  readManyCachedLocalMetadata,
  removeStaleLocalMetadata,
} from "./metadata-cache";
export type { LocalMetadata, LocalMetadataStats } from "./metadata-cache";
export {
  DetailStore,
  PlaylistDetailStore,
  SearchKeywordStore,
  useDetailStore,
  usePlaylistDetailStore,
  useSearchKeywordStore,
} from "./navigation-stores";
export type { DetailTarget } from "./navigation-stores";
export {
  CROSSFADE_MAX_SECONDS,
  DEFAULT_CROSSFADE,
  DEFAULT_EQUALIZER,
  DEFAULT_PRE_GAIN_DB,
  EQ_CHOICES,
  EQ_FREQUENCIES,
  EQ_GAIN_LIMIT,
  EQ_PRESETS,
  LOUDNESS_MODES,
  audioEffectsStore,
  bandLabel,
  readLoudnessMode,
  useAudioEffectsStore,
} from "./audio-effects";
export type { AudioEffectsState, CrossfadeSettings, EqualizerChoice, EqualizerSettings, LoudnessMode } from "./audio-effects";
export { PAGE_IDS, isPageId, litSidebarEntry, needsSignIn, storePage } from "./pages";
export type { PageId, SidebarEntry } from "./pages";
export { PLAY_MODES, nextIndex, playModeLabel } from "./play-mode";
export type { PlayMode } from "./play-mode";
export { asCloudSongs, cloudIdOf, isCloudSong, persistableSong, sameQueueItem, shownDuration, singerLabel } from "./player-song";
export { useRunningDownloads } from "./running-downloads";
export type { PlayerSong, SourceType } from "./player-song";
export type { RecentPlay } from "./player-storage";
export {
  AUDIO_CACHE_LIMIT_KEY,
  AUDIO_CACHE_LIMITS,
  DEFAULT_AUDIO_CACHE_LIMIT,
  audioCacheLimitBytes,
  parseAudioCacheLimit,
  readAudioCacheLimit,
  readAudioCacheLimitChoice,
} from "./audio-cache-limit";
export type { AudioCacheLimit } from "./audio-cache-limit";
export { STOP_AUDIO_EVENT, createPlayerStore, drawnNextIndex, playerStore, usePlayerStore } from "./player-store";
export type { DrawnNext, PlayerActions, PlayerState, PlayerStore } from "./player-store";
export {
  AUTO_CLEAN_CACHE_KEY,
  AUTO_OPEN_QUEUE_KEY,
  CACHE_LIMITS,
  CACHE_LIMIT_KEY,
  CLOSE_BEHAVIORS,
  CLOSE_BEHAVIOR_KEY,
  closeBehaviorChoices,
  readCloseBehavior as parseCloseBehavior,
  RESUME_PLAYBACK_KEY,
  RESUME_PROGRESS_KEY,
  SETTINGS_TABS,
  SETTINGS_TAB_EVENT,
  SETTINGS_TAB_KEY,
  SWITCH_DEFAULTS,
  formatSize,
  isSettingsTab,
  readCacheLimit,
  readSettingsTab,
  readSwitch,
  storedSetting,
  writeSetting,
} from "./preferences";
export type { CloseBehavior, SettingsTab } from "./preferences";
export {
  GIGABYTE,
  canEditLibrary,
  gigabyteInputValue,
  gigabytesToBytes,
  roleDescription,
  roleLabel,
  shortRoleLabel,
} from "./roles";
export { restoreShell, useShellStore } from "./shell-store";
export { songCoverPath, useSongCover } from "./song-cover";
export { SpaceApi, StatsApi } from "./space-api";
export { SpaceDetailStore, useSpaceDetailStore } from "./space-detail-store";
export type {
  ActivityQuery,
  Space,
  SpaceActivity,
  SpaceInvitation,
  SpaceMember,
  SpaceRole,
  SpaceStats,
  SpaceSwitchResult,
} from "./space-records";
export { resetForSpaceChange, resetSpaceQueries, resetSpaceViews, setCloudQueueClearer } from "./space-reset";
export { SpaceStore, onSpaceChange, refreshRoleWhenListedDiffers, useCurrentSpaceId, useSpaceStore } from "./space-store";
export type { AuthSpace, SpaceChange, SpaceState } from "./space-store";
export { artworkToFile, localMetadataKey, lyricsToBytes, normalizeLyrics, readAudioGains, readAudioTags } from "./tag-reader";
export type { AudioArtwork, AudioGains, AudioTags, LocalFileEntry } from "./tag-reader";
export { useThemeStore } from "./theme-store";
export { THEMES, markDocumentTheme, readTheme, themeLabel } from "./theme";
export type { Theme } from "./theme";
export {
  hideToTray,
  minimizeWindow,
  quitApp,
  readCloseBehavior,
  readFullscreen,
  trayAvailable,
  rememberCloseBehavior,
  setFullscreen,
  shouldStartDrag,
  startDragging,
  toggleMaximize,
} from "./window-actions";
export { FIXED_KEYS, FOCUS_SEARCH_EVENT, SHORTCUTS, VOLUME_STEP, isInputLike, shortcutOf } from "./shortcuts";
export type { KeyPress, Shortcut, ShortcutAction } from "./shortcuts";
export { appendedQueue, movedQueue, queueLength } from "./queue-edits";
export { SONG_SORT_COLUMNS, sortSongs } from "./song-sort";
export type { SongSortColumn, SortableSong } from "./song-sort";
export { installPageZoom, readZoom, zoomAfterKey, ZOOM_KEY, ZOOM_LEVELS } from "./page-zoom";
export {
  DISK_FULL_TEXT,
  NONE_SAVED_OFFLINE_TEXT,
  NOT_SAVED_OFFLINE_TEXT,
  checkSavedSong,
  installOfflineSync,
  isSavedOffline,
  loadOfflineSongs,
  offlineKey,
  removeAllOfflineSongs,
  saveSongsOffline,
  songVersion,
  stopSavingOffline,
  syncOfflineSongs,
  unsaveSongsOffline,
  useOfflineSongsStore,
} from "./offline-songs";
export type { OfflineCheck, OfflineFailure, OfflineSaving, OfflineSongsState } from "./offline-songs";
export { offlineLyric, preferOfflineMedia } from "./offline-media";
