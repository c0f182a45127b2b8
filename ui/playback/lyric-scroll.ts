/** Where the immersive player's lyric column sits so the current line is centred. */

export interface LineBox {
  /** Top of the line inside the column, px. */
  top: number;
  height: number;
}

/**
 * The column's vertical offset that puts the middle of the current line at
 * the middle of the viewport; 0 without lines or with an unknown line.
 */
export function lyricScrollOffset(lines: readonly LineBox[], activeIndex: number, viewportHeight: number): number {
  const line = lines[activeIndex];
  if (!line) return 0;
  return Math.round(viewportHeight / 2 - (line.top + line.height / 2));
}

/** How long the column glides to a new line, ms. */
export const LYRIC_GLIDE_MS = 420;

/**
 * Where a glide from `from` to `to` stands after `elapsed` ms: quick at
 * first, settling gently (ease-out), at `to` from LYRIC_GLIDE_MS on.
 */
export function lyricGlideOffset(from: number, to: number, elapsed: number): number {
  const progress = Math.min(1, Math.max(0, elapsed / LYRIC_GLIDE_MS));
  return from + (to - from) * (1 - (1 - progress) ** 3);
}
