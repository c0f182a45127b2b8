import { ArrowDown, ArrowUp } from "lucide-react";
import type { SortChoiceHandle } from "./use-sort-choice";

interface SortButtonProps<C extends string> {
  column: C;
  label: string;
  sort: SortChoiceHandle<C>;
}

/** A button that sorts by its column: ascending, descending, then the list's own order. */
export function SortButton<C extends string>({ column, label, sort }: SortButtonProps<C>) {
  const direction = sort.choice?.column === column ? sort.choice.direction : null;
  return (
    <button
      type="button"
      className={direction ? "library-sort-head is-sorted" : "library-sort-head"}
      title={`按${label}排序`}
      onClick={() => sort.toggle(column)}
    >
      {label}
      {direction === "asc" && <ArrowUp size={13} aria-hidden="true" />}
      {direction === "desc" && <ArrowDown size={13} aria-hidden="true" />}
    </button>
  );
}

/** The order a head announces: the sorted column's direction, "none" for the others. */
export function ariaSort<C extends string>(sort: SortChoiceHandle<C>, columns: readonly C[]): "ascending" | "descending" | "none" {
  if (!sort.choice || !columns.includes(sort.choice.column)) return "none";
  return sort.choice.direction === "asc" ? "ascending" : "descending";
}

/** A column head that sorts by its column; a plain head without a sort choice. */
export function SortHead<C extends string>({ column, label, sort }: Omit<SortButtonProps<C>, "sort"> & { sort?: SortChoiceHandle<C> }) {
  if (!sort) return <th>{label}</th>;
  return (
    <th aria-sort={ariaSort(sort, [column])}>
      <SortButton column={column} label={label} sort={sort} />
    </th>
  );
}
