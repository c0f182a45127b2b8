import { useMemo } from "react";
import { currentLyricIndex, parseLyrics } from "./lyrics";
import { usePlayerStore } from "../state";

/** Stands in for the desktop lyrics window outside the desktop host. */
export function LyricsPreview() {
  const song = usePlayerStore((s) => s.currentSong);
  const lines = useMemo(() => parseLyrics(song?.lyricText), [song?.lyricText]);
  // Renders when the line changes, not at every position report.
  const index = usePlayerStore((s) => currentLyricIndex(lines, s.currentTime));
  return (
    <section className="lyrics-preview" aria-label="桌面歌词" aria-live="polite">
      <span className="lyrics-preview-title">{song?.title || "桌面歌词"}</span>
      <span className="lyrics-preview-line">{index >= 0 ? lines[index].text : "暂无歌词"}</span>
    </section>
  );
}
