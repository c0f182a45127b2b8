/** Pure rules of sorting a list by a column head: ascending, descending, then the list's own order. */

export type SortDirection = "asc" | "desc";

export interface SortChoice<C extends string = string> {
  column: C;
  direction: SortDirection;
}

/** The next choice after a click on the head of `column`: ascending, descending, none. */
export function nextSort<C extends string>(current: SortChoice<C> | null, column: C): SortChoice<C> | null {
  if (!current || current.column !== column) return { column, direction: "asc" };
  return current.direction === "asc" ? { column, direction: "desc" } : null;
}

// Chinese by pinyin, digits by value; letters of any case together.
const collator = new Intl.Collator("zh-Hans-CN", { numeric: true, sensitivity: "base" });

export type SortValue = string | number | null | undefined;

function missing(value: SortValue): boolean {
  if (value === null || value === undefined) return true;
  if (typeof value === "number") return !Number.isFinite(value) || value <= 0;
  return value.trim() === "";
}

function compareValues(a: SortValue, b: SortValue): number {
  if (typeof a === "number" && typeof b === "number") return a - b;
  return collator.compare(String(a), String(b));
}

/**
 * The items sorted by the column's value (stable: equal values keep the
 * list's order). Items without a value (empty text, no or a non-positive
 * number) come last in both directions. Without a choice, the list as it is.
 */
export function sortRows<T, C extends string>(
  items: readonly T[],
  choice: SortChoice<C> | null,
  valueOf: (item: T, column: C) => SortValue,
): T[] {
  if (!choice) return items.slice();
  const sign = choice.direction === "asc" ? 1 : -1;
  return items
    .map((item, index) => ({ item, index, value: valueOf(item, choice.column) }))
    .sort((a, b) => {
      const aMissing = missing(a.value);
      const bMissing = missing(b.value);
      if (aMissing || bMissing) return aMissing === bMissing ? a.index - b.index : aMissing ? 1 : -1;
      return sign * compareValues(a.value, b.value) || a.index - b.index;
    })
    .map(({ item }) => item);
}

function isChoice(value: unknown): value is SortChoice {
  if (!value || typeof value !== "object") return false;
  const { column, direction } = value as Record<string, unknown>;
  return typeof column === "string" && (direction === "asc" || direction === "desc");
}

/** The stored choice of a page, or null when there is none or it is not one of `columns`. */
export function readSortChoice<C extends string>(raw: string | null, columns: readonly C[]): SortChoice<C> | null {
  if (!raw) return null;
  try {
    const value: unknown = JSON.parse(raw);
    return isChoice(value) && (columns as readonly string[]).includes(value.column) ? (value as SortChoice<C>) : null;
  } catch {
    return null;
  }
}
