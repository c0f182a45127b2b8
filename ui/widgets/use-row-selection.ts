import { useCallback, useEffect, useMemo, useState, type KeyboardEvent, type MouseEvent } from "react";
import { clickRow, keepShownRows, NO_SELECTION, selectAllRows, type RowKey, type RowSelection } from "./row-selection";

export interface RowSelectionHandle {
  selection: RowSelection;
  isSelected(key: RowKey): boolean;
  /** A click on a row: alone, with Ctrl (or Command), with Shift. */
  onRowClick(key: RowKey, event: MouseEvent): void;
  /** Ctrl+A selects every row and Escape clears, on the list's frame. */
  onListKeyDown(event: KeyboardEvent): void;
  clear(): void;
}

/** The selected rows of a list whose rows have the keys in `order`; rows that leave the list leave the selection. */
export function useRowSelection(order: readonly RowKey[]): RowSelectionHandle {
  const [selection, setSelection] = useState<RowSelection>(NO_SELECTION);
  useEffect(() => setSelection((current) => keepShownRows(current, order)), [order]);

  const onRowClick = useCallback(
    (key: RowKey, event: MouseEvent) => {
      if (event.target instanceof Element && event.target.closest("button, a, input")) return;
      if (event.shiftKey) window.getSelection()?.removeAllRanges();
      setSelection((current) => clickRow(current, order, key, { toggle: event.ctrlKey || event.metaKey, range: event.shiftKey }));
    },
    [order],
  );
  const onListKeyDown = useCallback(
    (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === "a") {
        event.preventDefault();
        setSelection(selectAllRows(order));
      } else if (event.key === "Escape" && selection.keys.size > 0) {
        event.preventDefault();
        setSelection(NO_SELECTION);
      }
    },
    [order, selection],
  );
  const clear = useCallback(() => setSelection(NO_SELECTION), []);
  return useMemo(
    () => ({ selection, isSelected: (key: RowKey) => selection.keys.has(key), onRowClick, onListKeyDown, clear }),
    [selection, onRowClick, onListKeyDown, clear],
  );
}
