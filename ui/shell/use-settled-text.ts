import { useEffect, useState } from "react";

export const SEARCH_SETTLE_MS = 220;

/** The text trimmed, once it has not changed for the given time. */
export function useSettledText(text: string, delay = SEARCH_SETTLE_MS): string {
  const [settled, setSettled] = useState(() => text.trim());
  useEffect(() => {
    const timer = setTimeout(() => setSettled(text.trim()), delay);
    return () => clearTimeout(timer);
  }, [text, delay]);
  return settled;
}
