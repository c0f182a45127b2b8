import { useLayoutEffect, useMemo, useRef } from "react";
import { currentLyricIndex, lyricWindow, parseLyrics } from "./lyrics";
import { lyricScrollOffset } from "./lyric-scroll";
import { singerLabel } from "./player-song";
import { usePlayerStore } from "./player-store";

const EMPTY_LINES = ["暂无歌词", "播放在线音乐时会自动尝试加载云端歌词。"];

/** The title, the singer and the lines around the current one, scrolled so it sits in the middle. */
export function ImmersiveLyrics() {
  const song = usePlayerStore((s) => s.currentSong);
  const position = usePlayerStore((s) => s.currentTime);
  const lines = useMemo(() => parseLyrics(song?.lyricText), [song?.lyricText]);
  const current = currentLyricIndex(lines, position);
  const shown = lyricWindow(lines, current);
  const viewport = useRef<HTMLDivElement>(null);
  const column = useRef<HTMLOListElement>(null);
  /** Where each shown line stood on screen after the last layout, by its index in the lyric. */
  const lastTops = useRef(new Map<number, number>());

  const firstShown = shown[0]?.sourceIndex ?? 0;
  useLayoutEffect(() => {
    const list = column.current;
    const box = viewport.current;
    if (!list || !box) return;
    const items = [...list.children] as HTMLElement[];
    const boxes = items.map((element) => ({ top: element.offsetTop, height: element.offsetHeight }));
    const active = lines.length === 0 ? -1 : current - firstShown;
    const offset = lyricScrollOffset(boxes, active, box.clientHeight);
    // The column moves to its new place from where the current line stood
    // before, so a new line glides up instead of jumping.
    const before = lastTops.current.get(current);
    const after = boxes[active] ? offset + boxes[active].top : undefined;
    list.style.transition = "none";
    list.style.transform = `translateY(${before !== undefined && after !== undefined ? offset + before - after : offset}px)`;
    if (before !== undefined && after !== undefined && before !== after) {
      void list.offsetHeight;
      list.style.transition = "";
      list.style.transform = `translateY(${offset}px)`;
    }
    lastTops.current = new Map(boxes.map((line, slot) => [firstShown + slot, offset + line.top]));
  }, [current, firstShown, lines.length]);

  return (
    <section className="immersive-lyrics" aria-label="歌词">
      <h2 className="immersive-song-title">{song?.title}</h2>
      <p className="immersive-song-singer">{song ? singerLabel(song) : ""}</p>
      <div className="immersive-lyric-viewport" ref={viewport}>
        <ol className="immersive-lyric-lines" ref={column}>
          {lines.length === 0
            ? EMPTY_LINES.map((text) => (
                <li key={text} className="immersive-lyric-line is-empty">
                  {text}
                </li>
              ))
            : shown.map((line) => (
                <li
                  key={line.sourceIndex}
                  className={line.sourceIndex === current ? "immersive-lyric-line is-active" : "immersive-lyric-line"}
                  aria-current={line.sourceIndex === current ? "true" : undefined}
                >
                  {line.text}
                </li>
              ))}
        </ol>
      </div>
    </section>
  );
}
