import { useEffect } from "react";
import { isDesktop, onMediaControl, updateMediaControls, type MediaControlRequest } from "../host";
import { seekAudio, seekAudioBy } from "./audio-element";
import { mediaControlsState, needsReport, type ReportedState } from "./media-controls";
import { playerStore, singerLabel, usePlayerStore, useSongCover } from "../state";

type Handler = [MediaSessionAction, MediaSessionActionHandler];

function mediaSession(): MediaSession | null {
  return typeof navigator !== "undefined" && "mediaSession" in navigator ? navigator.mediaSession : null;
}

/** Lets the desktop's media keys and media controls drive the player. */
export function useMediaSession(): void {
  useDesktopMediaControls();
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

/** Runs one request of the desktop's media controls on the player. */
export function runMediaControl(request: MediaControlRequest): void {
  const store = playerStore.getState();
  switch (request.action) {
    case "play":
      if (store.currentSong) store.setPlaying(true);
      return;
    case "pause":
      store.setPlaying(false);
      return;
    case "play-pause":
      if (store.currentSong) store.togglePlaying();
      return;
    case "next":
      store.playNext();
      return;
    case "previous":
      store.playPrev();
      return;
    case "seek":
      if (typeof request.seconds === "number" && Number.isFinite(request.seconds)) seekAudioBy(request.seconds);
      return;
    case "set-position":
      if (typeof request.seconds === "number" && Number.isFinite(request.seconds) && request.seconds >= 0) {
        seekAudio(request.seconds);
      }
      return;
  }
}

/**
 * In the desktop host: tells the host what plays (for the desktop's media
 * controls) and follows the controls' requests.
 */
function useDesktopMediaControls(): void {
  useEffect(() => {
    if (!isDesktop()) return;
    let last: ReportedState | null = null;
    const report = () => {
      const player = playerStore.getState();
      const state = mediaControlsState({
        currentSong: player.currentSong,
        queueLength: player.queue.length,
        playing: player.playing,
        currentTime: player.currentTime,
        duration: player.duration,
      });
      const now = Date.now();
      if (!needsReport(last, state, now)) return;
      last = { state, at: now };
      // The controls are a convenience: a refusal leaves playback as it is.
      updateMediaControls(state).catch(() => {});
    };
    report();
    const unsubscribe = playerStore.subscribe(report);
    const unlisten = onMediaControl(runMediaControl);
    return () => {
      unsubscribe();
      unlisten();
    };
  }, []);
}
