import { SongApi } from "../client";
import { useCachedImage } from "./image-cache";
import { cloudIdOf, type PlayerSong } from "./player-song";

/** The service path of a song's cover, "" when the song has no cloud id. */
export function songCoverPath(song: PlayerSong | null | undefined): string {
  const cloudId = cloudIdOf(song);
  return typeof cloudId === "number" ? SongApi.coverPath(cloudId) : "";
}

/** The cover to show: the cached service image, else the song's own address, else "". */
export function useSongCover(song: PlayerSong | null | undefined): string {
  const cached = useCachedImage(songCoverPath(song));
  return cached || song?.fullCoverUrl || song?.coverUrl || "";
}
