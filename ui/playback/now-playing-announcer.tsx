import { useEffect, useRef, useState } from "react";
import { usePlayerStore, type PlayerSong } from "../state";

/** What a screen reader hears when the current song changes. */
export function nowPlayingText(song: PlayerSong): string {
  return `正在播放：${song.title || "未知歌曲"} - ${song.singerName || "未知歌手"}`;
}

function songKey(song: PlayerSong | null): string {
  return song ? `${song.sourceType ?? "cloud"}:${String(song.id)}` : "";
}

/**
 * A polite live region that says the new song once each time the current
 * song changes; the song restored at start-up is not announced.
 */
export function NowPlayingAnnouncer() {
  const song = usePlayerStore((s) => s.currentSong);
  const key = songKey(song);
  const shownKey = useRef(key);
  const [text, setText] = useState("");
  useEffect(() => {
    if (key === shownKey.current) return;
    shownKey.current = key;
    setText(song ? nowPlayingText(song) : "");
  }, [key, song]);
  return (
    <p className="visually-hidden" aria-live="polite" aria-atomic="true">
      {text}
    </p>
  );
}
