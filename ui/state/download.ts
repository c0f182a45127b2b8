import { fetchBinary, SongApi } from "../client";
import { isDesktop, saveDownloadedFile, saveDownloadedFileToDirectory } from "../host";
import { counted } from "./running-downloads";

export const DOWNLOAD_DIR_KEY = "music.settings.downloadDir";
export const DOWNLOAD_LYRICS_KEY = "music.settings.downloadLyrics";
/** The download folder setting's text for "no folder: ask for each file". */
export const DEFAULT_DOWNLOAD_DIR = "系统默认音乐目录";
export const CLOUD_ONLY_TEXT = "只能下载云端歌曲";

export interface DownloadRecord {
  id: string;
  songId: number;
  title: string;
  singerName?: string;
  albumTitle?: string;
  coverUrl?: string;
  fullCoverUrl?: string;
  lyricText?: string;
  fileName: string;
  filePath: string;
  fileSize: number;
  fileFormat?: string;
  downloadedAt: number;
}

/** What `downloadSong` hands back; the history stamps `id` and `downloadedAt`. */
export type NewDownloadRecord = Omit<DownloadRecord, "id" | "downloadedAt">;

/** The fields of a song the download reads. */
export interface DownloadableSong {
  id: number | string;
  title?: string;
  singerName?: string;
  albumTitle?: string;
  albumName?: string;
  coverUrl?: string;
  fullCoverUrl?: string;
  lyricText?: string;
  fileFormat?: string;
}

const FORBIDDEN_IN_NAMES = /[\\/:*?"<>|]/g;

/** Title with the characters file systems refuse replaced, a dot and the format. */
export function downloadFileName(song: Pick<DownloadableSong, "title" | "fileFormat">): string {
  const base = (song.title || "music").replace(FORBIDDEN_IN_NAMES, "_").trim() || "music";
  const format = (song.fileFormat ?? "").trim().replace(/^\./, "").trim() || "mp3";
  return `${base}.${format}`;
}

function downloadFolder(): string {
  const stored = (localStorage.getItem(DOWNLOAD_DIR_KEY) ?? "").trim();
  return stored === DEFAULT_DOWNLOAD_DIR ? "" : stored;
}

async function lyricFor(song: DownloadableSong, id: number): Promise<string | undefined> {
  const own = song.lyricText?.trim();
  if (own) return own;
  if (localStorage.getItem(DOWNLOAD_LYRICS_KEY) === "false") return undefined;
  try {
    const { bytes } = await fetchBinary(SongApi.lyricPath(id));
    return new TextDecoder().decode(bytes).trim() || undefined;
  } catch {
    return undefined;
  }
}

function startBrowserDownload(fileName: string, bytes: Uint8Array): void {
  const address = URL.createObjectURL(new Blob([bytes as BlobPart]));
  const link = document.createElement("a");
  link.href = address;
  link.download = fileName;
  link.style.display = "none";
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(address), 30_000);
}

/** How far the audio of a download has arrived, as the player shows it. */
export function downloadProgressText(percent: number): string {
  return `下载中 ${percent}%`;
}

/** Whole percent of the announced length; none while the length is unknown. */
export function downloadPercent(received: number, total: number): number | null {
  if (!(total > 0)) return null;
  return Math.min(100, Math.floor((received / total) * 100));
}

/**
 * Saves a cloud song to disk through the host. Returns the record to add to
 * the history, or null when the user cancelled the save dialog, and always
 * null in browser preview, where the browser's own download takes over.
 * `onProgress` hears each new whole percent of the audio as it arrives.
 */
export function downloadSong(
  song: DownloadableSong,
  onProgress?: (percent: number) => void,
): Promise<NewDownloadRecord | null> {
  return counted(() => fetchAndSave(song, onProgress));
}

async function fetchAndSave(
  song: DownloadableSong,
  onProgress?: (percent: number) => void,
): Promise<NewDownloadRecord | null> {
  if (typeof song.id !== "number") throw new Error(CLOUD_ONLY_TEXT);
  const id = song.id;
  let shown = -1;
  const progress = onProgress
    ? (received: number, total: number) => {
        const percent = downloadPercent(received, total);
        if (percent === null || percent === shown) return;
        shown = percent;
        onProgress(percent);
      }
    : undefined;
  const { bytes: buffer } = await fetchBinary(SongApi.streamPath(id), undefined, progress && { onProgress: progress });
  const bytes = new Uint8Array(buffer);
  const lyricText = await lyricFor(song, id);
  const fileName = downloadFileName(song);

  if (!isDesktop()) {
    startBrowserDownload(fileName, bytes);
    return null;
  }
  const folder = downloadFolder();
  const filePath = folder
    ? await saveDownloadedFileToDirectory(folder, fileName, bytes)
    : await saveDownloadedFile(fileName, bytes);
  if (!filePath) return null;
  return {
    songId: id,
    title: song.title || "music",
    singerName: song.singerName,
    albumTitle: song.albumTitle || song.albumName,
    coverUrl: song.coverUrl,
    fullCoverUrl: song.fullCoverUrl,
    lyricText,
    fileName,
    filePath,
    fileSize: bytes.byteLength,
    fileFormat: song.fileFormat,
  };
}
