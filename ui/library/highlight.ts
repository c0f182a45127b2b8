/**
 * Keyword highlighting for search results. Everything here works on plain text:
 * the service's snippets are stripped of markup and shown as text nodes, and the
 * only marks are the ones these parts ask for.
 */

export interface HighlightPart {
  text: string;
  marked: boolean;
}

/** Removes every markup tag: the text from "<" to the next ">". */
export function stripMarkup(text: string | null | undefined): string {
  return (text ?? "").replace(/<[^>]*>/g, "");
}

/**
 * Lower-cases text code point by code point and remembers, for every unit of
 * the lowered text, where its code point starts in the original. A few letters
 * lower-case to more units than they have (İ becomes i + dot), so positions of
 * the two texts differ in general.
 */
function lowered(text: string): { folded: string; origin: number[] } {
  const whole = text.toLowerCase();
  if (whole.length === text.length) {
    // The usual case; lowering the whole text also keeps context rules such
    // as the Greek final sigma.
    return { folded: whole, origin: Array.from({ length: text.length + 1 }, (_, index) => index) };
  }
  let folded = "";
  const origin: number[] = [];
  let index = 0;
  for (const point of text) {
    const lower = point.toLowerCase();
    folded += lower;
    for (let unit = 0; unit < lower.length; unit += 1) origin.push(index);
    index += point.length;
  }
  origin.push(text.length);
  return { folded, origin };
}

/**
 * Splits text into unmarked and marked parts: every occurrence of the trimmed
 * keyword, ignoring case, from the start, each search continuing after the last
 * occurrence (occurrences do not overlap). An empty keyword marks nothing.
 */
export function highlightParts(text: string, keyword: string): HighlightPart[] {
  const needle = keyword.trim().toLowerCase();
  if (!text) return [];
  if (!needle) return [{ text, marked: false }];
  const { folded, origin } = lowered(text);
  const parts: HighlightPart[] = [];
  let plainFrom = 0;
  let searchFrom = 0;
  for (;;) {
    const found = folded.indexOf(needle, searchFrom);
    if (found < 0) break;
    const start = origin[found];
    // The end is the start of the code point after the match's last unit.
    let endUnit = found + needle.length;
    while (endUnit < origin.length - 1 && origin[endUnit] === origin[endUnit - 1]) endUnit += 1;
    const end = origin[endUnit];
    if (start > plainFrom) parts.push({ text: text.slice(plainFrom, start), marked: false });
    if (end > start) parts.push({ text: text.slice(start, end), marked: true });
    plainFrom = Math.max(plainFrom, end);
    searchFrom = found + needle.length;
  }
  if (plainFrom < text.length) parts.push({ text: text.slice(plainFrom), marked: false });
  return parts;
}
