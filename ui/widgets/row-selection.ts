/** Pure rules of selecting rows in a list: click, Ctrl+click, Shift+click and select all. */

export type RowKey = string | number;

export interface RowSelection {
  keys: ReadonlySet<RowKey>;
  /** The row a Shift+click extends from: the last row clicked without Shift. */
  anchor: RowKey | null;
}

export const NO_SELECTION: RowSelection = { keys: new Set(), anchor: null };

export interface ClickModifiers {
  /** Ctrl (or Command) held: the row is added or taken out. */
  toggle: boolean;
  /** Shift held: the rows from the anchor to this one. */
  range: boolean;
}

/** The selection after clicking the row `key` of the list in `order`. */
export function clickRow(selection: RowSelection, order: readonly RowKey[], key: RowKey, { toggle, range }: ClickModifiers): RowSelection {
  if (range) {
    const anchor = selection.anchor !== null && order.includes(selection.anchor) ? selection.anchor : key;
    const from = order.indexOf(anchor);
    const to = order.indexOf(key);
    if (to < 0) return selection;
    const [start, end] = from <= to ? [from, to] : [to, from];
    const span = order.slice(start, end + 1);
    const keys = new Set(toggle ? [...selection.keys, ...span] : span);
    return { keys, anchor };
  }
  if (toggle) {
    const keys = new Set(selection.keys);
    if (keys.has(key)) keys.delete(key);
    else keys.add(key);
    return { keys, anchor: key };
  }
  return { keys: new Set([key]), anchor: key };
}

/** Every row of the list selected. */
export function selectAllRows(order: readonly RowKey[]): RowSelection {
  return { keys: new Set(order), anchor: order[0] ?? null };
}

/** The selection without the rows that left the list; the same object when none left. */
export function keepShownRows(selection: RowSelection, order: readonly RowKey[]): RowSelection {
  const shown = new Set(order);
  if ([...selection.keys].every((key) => shown.has(key)) && (selection.anchor === null || shown.has(selection.anchor))) return selection;
  return {
    keys: new Set([...selection.keys].filter((key) => shown.has(key))),
    anchor: selection.anchor !== null && shown.has(selection.anchor) ? selection.anchor : null,
  };
}

/** The selected items in the list's order. */
export function selectedItems<T>(items: readonly T[], selection: RowSelection, keyOf: (item: T) => RowKey): T[] {
  return items.filter((item) => selection.keys.has(keyOf(item)));
}
