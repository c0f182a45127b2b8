import { useEffect } from "react";
import { fetchBinary, SongApi } from "../client";
import { cloudIdOf, playerStore, usePlayerStore, type PlayerSong } from "../state";

/** Fetches the song's lyric and stores it on the song if it is still current. */
export async function loadCloudLyric(song: PlayerSong): Promise<void> {
  const cloudId = cloudIdOf(song);
  if (typeof cloudId !== "number") return;
  try {
    const { bytes } = await fetchBinary(SongApi.lyricPath(cloudId));
    const text = new TextDecoder().decode(bytes);
    if (text.trim()) playerStore.getState().setCurrentSongLyricText(song.id, text);
  } catch {
    // A missing lyric leaves the song without lyric text.
  }
}

/** Loads the lyric of each current song that arrives without one. */
export function useCloudLyric(): void {
  const song = usePlayerStore((s) => s.currentSong);
  const id = song?.id;
  const sourceType = song?.sourceType;
  const cloudSongId = song?.cloudSongId;
  const lyricText = song?.lyricText;
  useEffect(() => {
    const current = playerStore.getState().currentSong;
    if (current && !current.lyricText) void loadCloudLyric(current);
  }, [song, id, sourceType, cloudSongId, lyricText]);
}
