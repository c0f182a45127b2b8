import { useEffect } from "react";
import { seekAudio, seekAudioBy } from "./audio-element";
import { singerLabel } from "./player-song";
import { playerStore, usePlayerStore } from "./player-store";
import { useSongCover } from "./song-cover";

type Handler = [MediaSessionAction, MediaSessionActionHandler];

function mediaSession(): MediaSession | null {
  return typeof navigator !== "undefined" && "mediaSession" in navigator ? navigator.mediaSession : null;
}

/** Lets the desktop's media keys and media controls drive the player. */
export function useMediaSession(): void {
  const song = usePlayerStore((s) => s.currentSong);
  const playing = usePlayerStore((s) => s.playing);
  const cover = useSongCover(song);

  useEffect(() => {
    const session = mediaSession();
    if (!session) return;
    const store = playerStore.getState;
    const handlers: Handler[] = [
      ["play", () => store().currentSong && store().setPlaying(true)],
      ["pause", () => store().setPlaying(false)],
      ["previoustrack", () => store().playPrev()],
      ["nexttrack", () => store().playNext()],
      ["seekto", (details) => typeof details.seekTime === "number" && seekAudio(details.seekTime)],
      ["seekbackward", (details) => seekAudioBy(-(details.seekOffset ?? 5))],
      ["seekforward", (details) => seekAudioBy(details.seekOffset ?? 5)],
    ];
    for (const [action, handler] of handlers) setHandler(session, action, handler);
    return () => {
      for (const [action] of handlers) setHandler(session, action, null);
    };
  }, []);

  useEffect(() => {
    const session = mediaSession();
    if (!session) return;
    if (!song || typeof MediaMetadata === "undefined") {
      session.metadata = null;
      return;
    }
    session.metadata = new MediaMetadata({
      title: song.title,
      artist: singerLabel(song),
      album: song.albumTitle || song.albumName || "",
      artwork: cover ? [{ src: cover }] : [],
    });
  }, [song, cover]);

  useEffect(() => {
    const session = mediaSession();
    if (session) session.playbackState = song ? (playing ? "playing" : "paused") : "none";
  }, [song, playing]);
}

function setHandler(session: MediaSession, action: MediaSessionAction, handler: MediaSessionActionHandler | null) {
  try {
    session.setActionHandler(action, handler);
  } catch {
    // Browsers without this action refuse it.
  }
}
