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
