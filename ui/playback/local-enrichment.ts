import { useEffect } from "react";
import { playerStore, usePlayerStore, type PlayerSong } from "../state";

/** A local file as the metadata cache describes it. */
export interface LocalFileDescription {
  path: string;
  fileSize: number;
  modifiedAt: number;
  fileFormat: string;
}

/** What the metadata cache holds for a file. */
export interface CachedLocalMetadata {
  coverUrl?: string;
  lyrics?: string;
}

export interface LocalMetadataReader {
  /** The file's metadata key. */
  keyOf(file: LocalFileDescription): string;
  /** The cached entry without parsing the file; null when there is none. */
  readCached(file: LocalFileDescription): Promise<CachedLocalMetadata | null>;
}

let reader: LocalMetadataReader | null = null;

/** The local metadata cache registers itself here; until then local songs are not completed. */
export function setLocalMetadataReader(next: LocalMetadataReader | null): void {
  reader = next;
}

export function describeLocalFile(song: PlayerSong & { localPath: string }): LocalFileDescription {
  const path = song.localPath;
  const dot = path.lastIndexOf(".");
  return {
    path,
    fileSize: song.fileSize ?? 0,
    modifiedAt: song.modifiedAt ?? 0,
    fileFormat: song.fileFormat || (dot >= 0 ? path.slice(dot + 1) : ""),
  };
}

/** Adds a cached cover and lyric to the current local song. */
export async function enrichLocalCurrentSong(song: PlayerSong): Promise<void> {
  if (!reader || song.sourceType !== "local" || !song.localPath) return;
  if (song.coverUrl && song.lyricText) return;
  const file = describeLocalFile({ ...song, localPath: song.localPath });
  const key = reader.keyOf(file);
  let entry: CachedLocalMetadata | null;
  try {
    entry = await reader.readCached(file);
  } catch {
    return;
  }
  if (!entry) return;
  const fields: Partial<PlayerSong> = { localMetadataKey: key };
  if (entry.coverUrl && !song.coverUrl) fields.coverUrl = entry.coverUrl;
  const lyrics = entry.lyrics?.trim();
  if (lyrics && !song.lyricText) fields.lyricText = lyrics;
  if (!fields.coverUrl && !fields.lyricText && song.localMetadataKey === key) return;
  const current = playerStore.getState().currentSong;
  if (!current || current.id !== song.id || current.sourceType !== song.sourceType) return;
  playerStore.getState().mergeCurrentSongMetadata(song.id, fields);
}

export function useLocalEnrichment(): void {
  const song = usePlayerStore((s) => s.currentSong);
  const watched = song
    ? [song.id, song.sourceType, song.localPath, song.fileSize, song.modifiedAt, song.fileFormat, song.coverUrl, song.lyricText, song.localMetadataKey]
    : [];
  const signature = JSON.stringify(watched);
  useEffect(() => {
    const current = playerStore.getState().currentSong;
    if (current) void enrichLocalCurrentSong(current);
  }, [signature]);
}
