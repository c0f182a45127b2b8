import { memo, useCallback, useLayoutEffect, useReducer, useRef, useState, type ReactElement, type ReactNode, type Ref } from "react";
import { flushSync } from "react-dom";
import {
  elementScroll,
  observeElementOffset,
  observeElementRect,
  Virtualizer,
  type Range,
  type VirtualizerOptions,
} from "@tanstack/react-virtual";

/** Spread on a row's <tr> so the list can measure it. */
export interface VirtualRowProps {
  ref: Ref<HTMLTableRowElement>;
  "data-index": number;
}

export interface VirtualRowsProps<T> {
  items: readonly T[];
  /** The row's React key; stable across re-orderings. */
  rowKey(item: T, index: number): string | number;
  renderRow(item: T, index: number, rowProps: VirtualRowProps): ReactNode;
  /** Contents of <thead>. */
  header: ReactNode;
  columns: number;
  className?: string;
  /** Expected row height in pixels before rows are measured. */
  rowHeight?: number;
  /** Rows rendered beyond each edge of the visible window. */
  overscan?: number;
}

// Without layout (a document nobody has sized yet) the scroller reports no
// height; the list then shows a first window of this many rows.
const UNMEASURED_ROWS = 40;

// The rendered rows change in blocks of this many: while the list scrolls,
// the rows in the document stay the same for several frames, and those
// frames only repaint.
const ROW_BLOCK = 16;

function blockRange(range: Range): number[] {
  if (range.count === 0) return [];
  const start = Math.max(0, Math.floor((range.startIndex - range.overscan) / ROW_BLOCK) * ROW_BLOCK);
  const end = Math.min(range.count - 1, (Math.floor((range.endIndex + range.overscan) / ROW_BLOCK) + 1) * ROW_BLOCK - 1);
  const indexes: number[] = [];
  for (let index = start; index <= end; index += 1) indexes.push(index);
  return indexes;
}

interface RowSlotProps<T> {
  item: T;
  index: number;
  render: VirtualRowsProps<T>["renderRow"];
  measure(node: HTMLTableRowElement | null): void;
}

// Scrolling re-renders the list on every scroll event; a row whose item,
// position and renderer are unchanged is not rendered again.
const RowSlot = memo(function RowSlot<T>({ item, index, render, measure }: RowSlotProps<T>) {
  return <>{render(item, index, { ref: measure, "data-index": index })}</>;
}) as <T>(props: RowSlotProps<T>) => ReactElement;

/** What the rendered list shows: its rows, where they start and end, and the list's height. */
function shownRows(instance: Virtualizer<HTMLElement, HTMLTableRowElement>): string {
  const rows = instance.getVirtualItems();
  const first = rows[0];
  const last = rows[rows.length - 1];
  return first && last ? `${first.index}:${first.start}:${last.index}:${last.end}:${instance.getTotalSize()}` : "";
}

type ListOptions = Omit<VirtualizerOptions<HTMLElement, HTMLTableRowElement>, "onChange" | "observeElementOffset" | "scrollToFn">;

/**
 * The list's virtualizer. It renders again only when what it shows changes:
 * a scroll that stays within the rendered block of rows renders nothing and
 * leaves the document as it is, so such frames only repaint.
 */
function useListVirtualizer(options: ListOptions): Virtualizer<HTMLElement, HTMLTableRowElement> {
  const [, rerender] = useReducer((count: number) => count + 1, 0);
  const rendered = useRef("");
  const measuring = useRef(false);
  const resolved: VirtualizerOptions<HTMLElement, HTMLTableRowElement> = {
    ...options,
    observeElementOffset,
    scrollToFn: elementScroll,
    onChange: (instance, sync) => {
      if (shownRows(instance) === rendered.current) return;
      // A scroll renders at once, before the frame is painted; a measurement, later.
      if (sync && !measuring.current) flushSync(rerender);
      else rerender();
    },
  };
  const [instance] = useState(() => {
    const created = new Virtualizer<HTMLElement, HTMLTableRowElement>(resolved);
    const measure = created.measureElement;
    created.measureElement = (node) => {
      measuring.current = true;
      try {
        measure(node);
      } finally {
        measuring.current = false;
      }
    };
    return created;
  });
  instance.setOptions(resolved);
  useLayoutEffect(() => instance._didMount(), [instance]);
  useLayoutEffect(() => instance._willUpdate());
  rendered.current = shownRows(instance);
  return instance;
}

function scrollParent(element: HTMLElement | null): HTMLElement | null {
  for (let node = element?.parentElement ?? null; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if (overflowY === "auto" || overflowY === "scroll") return node;
  }
  return (document.scrollingElement as HTMLElement | null) ?? null;
}

/**
 * A table whose body renders only the rows near the visible part of the
 * nearest scrolling ancestor, so that lists of many thousand rows stay
 * smooth. Rows outside the window are replaced by two spacer rows.
 */
export function VirtualRows<T>({ items, rowKey, renderRow, header, columns, className, rowHeight = 51, overscan = 8 }: VirtualRowsProps<T>) {
  const bodyRef = useRef<HTMLTableSectionElement>(null);
  const [scroller, setScroller] = useState<HTMLElement | null>(null);
  const [margin, setMargin] = useState(0);

  useLayoutEffect(() => {
    setScroller(scrollParent(bodyRef.current));
  }, []);

  // Where the body starts inside the scroller's content.
  useLayoutEffect(() => {
    const body = bodyRef.current;
    if (!scroller || !body) return;
    const update = () => {
      const offset = body.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
      setMargin((previous) => (Math.abs(previous - offset) < 0.5 ? previous : offset));
    };
    update();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(update);
    observer.observe(scroller);
    if (scroller.firstElementChild) observer.observe(scroller.firstElementChild);
    return () => observer.disconnect();
  }, [scroller]);

  const observeRect = useCallback(
    (instance: Virtualizer<HTMLElement, HTMLTableRowElement>, callback: (rect: { width: number; height: number }) => void) =>
      observeElementRect(instance, (rect) =>
        callback(rect.height > 0 ? rect : { width: rect.width, height: rowHeight * UNMEASURED_ROWS }),
      ),
    [rowHeight],
  );

  // A new key function makes the list measure all its rows again: it changes with the items only.
  const rowKeyRef = useRef(rowKey);
  rowKeyRef.current = rowKey;
  const itemKey = useCallback((index: number) => rowKeyRef.current(items[index], index), [items]);

  const virtualizer = useListVirtualizer({
    count: items.length,
    getScrollElement: () => scroller,
    estimateSize: () => rowHeight,
    overscan,
    scrollMargin: margin,
    observeElementRect: observeRect,
    initialRect: { width: 0, height: rowHeight * UNMEASURED_ROWS },
    getItemKey: itemKey,
    rangeExtractor: blockRange,
  });

  const virtualRows = virtualizer.getVirtualItems();
  const first = virtualRows[0];
  const last = virtualRows[virtualRows.length - 1];
  const top = first ? first.start - margin : 0;
  const bottom = last ? virtualizer.getTotalSize() - (last.end - margin) : 0;
  const spacer = (height: number, key: string) =>
    height > 0 ? (
      <tr key={key} aria-hidden="true" className="virtual-rows-spacer">
        <td colSpan={columns} style={{ height, padding: 0, border: 0 }} />
      </tr>
    ) : null;

  return (
    <table className={className}>
      <thead>{header}</thead>
      <tbody ref={bodyRef}>
        {spacer(top, "spacer-top")}
        {virtualRows.map((row) => (
          <RowSlot key={row.key} item={items[row.index]} index={row.index} render={renderRow} measure={virtualizer.measureElement} />
        ))}
        {spacer(bottom, "spacer-bottom")}
      </tbody>
    </table>
  );
}
