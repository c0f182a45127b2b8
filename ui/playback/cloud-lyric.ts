import { useEffect } from "react";
import { fetchBinary, SongApi } from "../client";
import { cloudIdOf, offlineLyric, playerStore, preferOfflineMedia, usePlayerStore, type PlayerSong } from "../state";

/**
 * Fetches the song's lyric and stores it on the song if it is still current.
 * A song saved for offline has its lyric kept: it is read from there while
 * the service is out of reach, or when the service does not answer.
 */
export async function loadCloudLyric(song: PlayerSong): Promise<void> {
  const cloudId = cloudIdOf(song);
  if (typeof cloudId !== "number") return;
  const show = (text: string) => {
    if (text.trim()) playerStore.getState().setCurrentSongLyricText(song.id, text);
  };
  const kept = () => offlineLyric(cloudId).catch(() => "");
  if (preferOfflineMedia()) {
    const text = await kept();
    if (text.trim()) return show(text);
  }
  try {
    const { bytes } = await fetchBinary(SongApi.lyricPath(cloudId));
    show(new TextDecoder().decode(bytes));
  } catch (failure) {
    // A missing lyric leaves the song without lyric text.
    if (!(failure instanceof Error && /^HTTP 404\b/.test(failure.message))) show(await kept());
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
