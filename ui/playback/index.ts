export { PlayerBar } from "./player-bar";
export type { PlayerBarProps } from "./player-bar";
export { createPlayerStore, playerStore, usePlayerStore, STOP_AUDIO_EVENT } from "./player-store";
export type { PlayerActions, PlayerState, PlayerStore } from "./player-store";
export { asCloudSongs, cloudIdOf, isCloudSong, persistableSong, sameQueueItem, singerLabel } from "./player-song";
export type { PlayerSong, SourceType } from "./player-song";
export { PLAY_MODES, playModeLabel } from "./play-mode";
export type { PlayMode } from "./play-mode";
export type { RecentPlay } from "./player-storage";
export { currentLyricIndex, currentLyricText, lyricLineProgress, lyricWindow, parseLyrics } from "./lyrics";
export type { LyricLine, WindowedLyricLine } from "./lyrics";
export { loadCloudLyric } from "./cloud-lyric";
export { getAudioElement, seekAudio } from "./audio-element";
export { songCoverPath, useSongCover } from "./song-cover";
export { enrichLocalCurrentSong, setLocalMetadataReader } from "./local-enrichment";
export type { CachedLocalMetadata, LocalFileDescription, LocalMetadataReader } from "./local-enrichment";
export { downloadForPlayer } from "./use-song-download";
export { DesktopLyricsView, prepareLyricsDocument } from "./desktop-lyrics-view";
export { DesktopLyricsSettingsView } from "./desktop-lyrics-settings-view";
export { ImmersivePlayer } from "./immersive-player";
export { accentFromPixels, DEFAULT_COVER_ACCENT, extractCoverAccent } from "./cover-accent";
export type { CoverAccent } from "./cover-accent";
export { VISUAL_EFFECTS } from "./visual-effects";
export type { VisualEffect } from "./visual-effects";
export {
  LYRIC_FONT_SIZE_KEY,
  LYRIC_POSITION_KEY,
  MAX_FONT_SIZE,
  MIN_FONT_SIZE,
  readFontSize,
  readLyricPosition,
} from "./desktop-lyrics-records";
export type { LyricsPosition } from "./desktop-lyrics-records";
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
