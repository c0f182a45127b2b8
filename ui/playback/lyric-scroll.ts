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
