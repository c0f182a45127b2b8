// Audio files and folders dropped on the window from another application.
import type { AudioFileEntry } from "../host";
import { playerStore, useLocalMusicStore } from "../state";
import { songsFromScan } from "./local-library";

/**
 * Adds the dropped audio to the local library (songs it holds already stay
 * as they are) and plays the dropped songs from the first. Answers how many
 * were dropped.
 */
export async function addDroppedSongs(entries: readonly AudioFileEntry[]): Promise<number> {
  const dropped = await songsFromScan(entries);
  if (dropped.length === 0) return 0;
  useLocalMusicStore.getState().appendSongs(dropped);
  const held = new Map(useLocalMusicStore.getState().songs.map((song) => [song.localPath ?? song.id, song]));
  const queue = dropped.map((song) => held.get(song.localPath ?? song.id) ?? song);
  playerStore.getState().setQueueAndPlay(queue, 0);
  return dropped.length;
}

/** The notice of a drop. */
export function droppedSongsText(count: number): string {
  return `已添加 ${count} 首本地歌曲。`;
}
