import { useEffect, useLayoutEffect, useMemo, useRef, type RefObject } from "react";
import { isFrameTurn, LYRIC_TURN } from "./immersive-frames";
import { currentLyricIndex, lyricWindow, parseLyrics } from "./lyrics";
import { LYRIC_GLIDE_MS, lyricGlideOffset, lyricScrollOffset } from "./lyric-scroll";
import { singerLabel, usePlayerStore } from "../state";
import { useReducedMotion } from "./use-reduced-motion";

const EMPTY_LINES = ["暂无歌词", "播放在线音乐时会自动尝试加载云端歌词。"];

/**
 * Moves the column, from script, on the lyrics' frames (one in three, the
 * effect canvas and the record taking the others): a glide that changed in
 * the same frame as the canvas or the record would have the window
 * repaint the whole box around both.
 */
function useGlide(column: RefObject<HTMLOListElement | null>) {
  const frame = useRef(0);
  useEffect(() => () => cancelAnimationFrame(frame.current), []);
  return (from: number, to: number, still: boolean) => {
    const list = column.current;
    cancelAnimationFrame(frame.current);
    if (!list) return;
    const place = (offset: number) => {
      list.style.transform = `translateY(${offset.toFixed(1)}px)`;
    };
    if (still || from === to) {
      place(to);
      return;
    }
    place(from);
    let start = -1;
    const tick = (time: number) => {
      frame.current = requestAnimationFrame(tick);
      if (!isFrameTurn(time, LYRIC_TURN)) return;
      if (start < 0) start = time;
      const elapsed = time - start;
      place(lyricGlideOffset(from, to, elapsed));
      if (elapsed >= LYRIC_GLIDE_MS) cancelAnimationFrame(frame.current);
    };
    frame.current = requestAnimationFrame(tick);
  };
}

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
  const still = useReducedMotion();
  const glide = useGlide(column);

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
    glide(before !== undefined && after !== undefined ? offset + before - after : offset, offset, still);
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
