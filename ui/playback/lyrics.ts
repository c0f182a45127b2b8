/** One timed line of a song's lyric. */
export interface LyricLine {
  /** Seconds from the start; for plain lyrics the line number. */
  time: number;
  text: string;
}

export interface WindowedLyricLine extends LyricLine {
  /** Position of the line in the full parsed list. */
  sourceIndex: number;
}

const STAMP = /\[(\d{1,2}):(\d{2})(?:[.:](\d{1,3}))?\]/g;
const BRACKETED = /\[[^\]]+\]/g;

function stampSeconds(minutes: string, seconds: string, fraction: string | undefined): number {
  const millis = fraction ? Number(fraction.padEnd(3, "0")) / 1000 : 0;
  return Number(minutes) * 60 + Number(seconds) + millis;
}

/** Parses LRC or plain lyric text into lines sorted by time. */
export function parseLyrics(raw: string | null | undefined): LyricLine[] {
  if (!raw) return [];
  const timed: LyricLine[] = [];
  const plain: LyricLine[] = [];
  raw.split("\n").forEach((rawLine, lineNumber) => {
    const line = rawLine.endsWith("\r") ? rawLine.slice(0, -1) : rawLine;
    const text = line.replace(BRACKETED, "").trim();
    if (!text) return;
    const stamps = [...line.matchAll(STAMP)];
    if (stamps.length === 0) {
      plain.push({ time: lineNumber, text });
      return;
    }
    for (const stamp of stamps) {
      timed.push({ time: stampSeconds(stamp[1], stamp[2], stamp[3]), text });
    }
  });
  if (timed.length === 0) return plain;
  // Array.prototype.sort is stable: equal times keep their text order.
  return timed.sort((a, b) => a.time - b.time);
}

/** Index of the line sung at the position; -1 for no lines, 0 before the first. */
export function currentLyricIndex(lines: readonly LyricLine[], position: number): number {
  if (lines.length === 0) return -1;
  let index = 0;
  for (let i = 0; i < lines.length; i += 1) {
    if (lines[i].time <= position) index = i;
    else break;
  }
  return index;
}

/** Up to 2 × radius + 1 lines around the current one. */
export function lyricWindow(
  lines: readonly LyricLine[],
  currentIndex: number,
  radius = 5,
): WindowedLyricLine[] {
  const centre = Math.max(0, currentIndex);
  const from = Math.max(0, centre - radius);
  const to = Math.min(lines.length - 1, centre + radius);
  const window: WindowedLyricLine[] = [];
  for (let i = from; i <= to; i += 1) window.push({ ...lines[i], sourceIndex: i });
  return window;
}

export function currentLyricText(raw: string | null | undefined, position: number): string {
  const lines = parseLyrics(raw);
  const index = currentLyricIndex(lines, position);
  return index < 0 ? "" : lines[index].text;
}

/** How much of the current line has been sung, 0 to 100. */
export function lyricLineProgress(
  lines: readonly LyricLine[],
  currentIndex: number,
  position: number,
): number {
  const line = lines[currentIndex];
  const start = line ? line.time : position;
  const next = lines[currentIndex + 1];
  const end = next && next.time !== 0 && next.time > start ? next.time : start + 5;
  const progress = ((position - start) / (end - start)) * 100;
  return Math.min(100, Math.max(0, progress));
}
