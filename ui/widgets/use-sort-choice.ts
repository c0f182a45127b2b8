import { useCallback, useState } from "react";
import { nextSort, readSortChoice, type SortChoice } from "./sorted-rows";

const SORT_KEY_PREFIX = "music.sort.";

function readStored<C extends string>(page: string, columns: readonly C[]): SortChoice<C> | null {
  try {
    return readSortChoice(localStorage.getItem(SORT_KEY_PREFIX + page), columns);
  } catch {
    return null;
  }
}

export interface SortChoiceHandle<C extends string> {
  choice: SortChoice<C> | null;
  /** A click on a column head. */
  toggle(column: C): void;
}

/** The sort choice of one page, kept across visits under the page's name. */
export function useSortChoice<C extends string>(page: string, columns: readonly C[]): SortChoiceHandle<C> {
  const [choice, setChoice] = useState(() => readStored(page, columns));
  const toggle = useCallback(
    (column: C) => {
      setChoice((current) => {
        const next = nextSort(current, column);
        try {
          if (next) localStorage.setItem(SORT_KEY_PREFIX + page, JSON.stringify(next));
          else localStorage.removeItem(SORT_KEY_PREFIX + page);
        } catch {
          // A full storage only loses the choice for the next visit.
        }
        return next;
      });
    },
    [page],
  );
  return { choice, toggle };
}
