export { clearImageCache, getCachedImage, imageCacheLimit, useCachedImage } from "./image-cache";
export { LocalPage } from "./local-page";
export {
  LOCAL_MUSIC_KEY,
  LocalMusicStore,
  flushLocalMusicSave,
  decodeLyricBytes,
  localSongFromFile,
  useLocalMusicStore,
} from "./local-songs";
export type { LocalMusicState, LocalSong } from "./local-songs";
export {
  clearLocalMetadataCache,
  localMetadataStats,
  lookupLocalMetadata,
  readCachedLocalMetadata,
  removeStaleLocalMetadata,
} from "./metadata-cache";
export type { LocalMetadata, LocalMetadataStats } from "./metadata-cache";
export { artworkToFile, localMetadataKey, lyricsToBytes, normalizeLyrics, readAudioTags } from "./tag-reader";
export type { AudioArtwork, AudioTags, LocalFileEntry } from "./tag-reader";
export { AUTO_CLEAN_KEY, cleanStaleLocalMetadata, installLocalMetadataReader } from "./startup";
