import { highlightParts } from "./highlight";

/** Text with the keyword's occurrences in our own <mark>; the text itself stays text. */
export function HighlightedText({ text, keyword }: { text: string; keyword: string }) {
  return (
    <>
      {highlightParts(text, keyword).map((part, index) =>
        part.marked ? (
          <mark key={index} className="search-mark">
            {part.text}
          </mark>
        ) : (
          <span key={index}>{part.text}</span>
        ),
      )}
    </>
  );
}
