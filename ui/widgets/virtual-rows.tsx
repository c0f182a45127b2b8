import {
  cloneElement,
  forwardRef,
  Fragment,
  isValidElement,
  memo,
  useCallback,
  useImperativeHandle,
  useLayoutEffect,
  useMemo,
  useReducer,
  useRef,
  useState,
  type ForwardedRef,
  type ReactElement,
  type ReactNode,
  type Ref,
  type RefObject,
} from "react";
import { flushSync } from "react-dom";
import {
  elementScroll,
  observeElementOffset,
  observeElementRect,
  Virtualizer,
  type Range,
  type VirtualizerOptions,
} from "@tanstack/react-virtual";

/** Spread on a row's <tr>: lets the list measure it and tells assistive technology which row of the whole list it is. */
export interface VirtualRowProps {
  ref: Ref<HTMLTableRowElement>;
  "data-index": number;
  "aria-rowindex": number;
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

/** The block of rows, and also the row at `kept` wherever it is, so that a focused row stays in the document. */
function blockRangeKeeping(range: Range, kept: number): number[] {
  const indexes = blockRange(range);
  if (kept < 0 || kept >= range.count || indexes.length === 0) return indexes;
  if (kept < indexes[0]) return [kept, ...indexes];
  if (kept > indexes[indexes.length - 1]) return [...indexes, kept];
  return indexes;
}

interface RowSlotProps<T, P> {
  item: T;
  index: number;
  render(item: T, index: number, rowProps: P): ReactNode;
  rowProps(index: number): P;
}

// Scrolling re-renders the list on every scroll event; a row whose item,
// position and renderer are unchanged is not rendered again.
const RowSlot = memo(function RowSlot<T, P>({ item, index, render, rowProps }: RowSlotProps<T, P>) {
  return <>{render(item, index, rowProps(index))}</>;
}) as <T, P>(props: RowSlotProps<T, P>) => ReactElement;

/** What the rendered list shows: its rows, where they start and end, and the list's height. */
function shownRows(instance: Virtualizer<HTMLElement, Element>): string {
  const rows = instance.getVirtualItems();
  const first = rows[0];
  const last = rows[rows.length - 1];
  return first && last ? `${first.index}:${first.start}:${last.index}:${last.end}:${instance.getTotalSize()}` : "";
}

type ListOptions = Omit<VirtualizerOptions<HTMLElement, Element>, "onChange" | "observeElementOffset" | "scrollToFn">;

/**
 * The list's virtualizer. It renders again only when what it shows changes:
 * a scroll that stays within the rendered block of rows renders nothing and
 * leaves the document as it is, so such frames only repaint.
 */
function useListVirtualizer(options: ListOptions): Virtualizer<HTMLElement, Element> {
  const [, rerender] = useReducer((count: number) => count + 1, 0);
  const rendered = useRef("");
  const measuring = useRef(false);
  const resolved: VirtualizerOptions<HTMLElement, Element> = {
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
    const created = new Virtualizer<HTMLElement, Element>(resolved);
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

interface WindowOptions<T> {
  items: readonly T[];
  rowKey(item: T, index: number): string | number;
  rowHeight: number;
  overscan: number;
}

/**
 * The virtualizer of a list whose rows sit in `body`, scrolled by the nearest
 * scrolling ancestor of `body`; also where the rows before and after the
 * rendered ones would start and end.
 */
function useRowWindow<T>(body: RefObject<HTMLElement | null>, { items, rowKey, rowHeight, overscan }: WindowOptions<T>) {
  const [scroller, setScroller] = useState<HTMLElement | null>(null);
  const [margin, setMargin] = useState(0);

  useLayoutEffect(() => {
    setScroller(scrollParent(body.current));
  }, [body]);

  // Where the body starts inside the scroller's content.
  useLayoutEffect(() => {
    const element = body.current;
    if (!scroller || !element) return;
    const update = () => {
      const offset = element.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
      setMargin((previous) => (Math.abs(previous - offset) < 0.5 ? previous : offset));
    };
    update();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(update);
    observer.observe(scroller);
    if (scroller.firstElementChild) observer.observe(scroller.firstElementChild);
    return () => observer.disconnect();
  }, [scroller, body]);

  const observeRect = useCallback(
    (instance: Virtualizer<HTMLElement, Element>, callback: (rect: { width: number; height: number }) => void) =>
      observeElementRect(instance, (rect) =>
        callback(rect.height > 0 ? rect : { width: rect.width, height: rowHeight * UNMEASURED_ROWS }),
      ),
    [rowHeight],
  );

  // A new key function makes the list measure all its rows again: it changes with the items only.
  const rowKeyRef = useRef(rowKey);
  rowKeyRef.current = rowKey;
  const itemKey = useCallback((index: number) => rowKeyRef.current(items[index], index), [items]);

  // The row holding the focus stays rendered when it is scrolled out of the
  // window, so the wheel never takes the focus away from the keyboard.
  const [focusedKey, setFocusedKey] = useState<string | number | null>(null);
  const itemKeyRef = useRef(itemKey);
  itemKeyRef.current = itemKey;
  useLayoutEffect(() => {
    const element = body.current;
    if (!element) return;
    let check: ReturnType<typeof setTimeout> | undefined;
    const onFocusIn = (event: FocusEvent) => {
      clearTimeout(check);
      const row = event.target instanceof Element ? event.target.closest("[data-index]") : null;
      if (!row || row.parentElement !== element) return;
      setFocusedKey(itemKeyRef.current(Number(row.getAttribute("data-index"))));
    };
    // The focus may leave for another window and come back to the row; it is
    // let go only once something else in the document holds it.
    const onFocusOut = () => {
      clearTimeout(check);
      check = setTimeout(() => {
        if (!element.contains(document.activeElement)) setFocusedKey(null);
      }, 0);
    };
    element.addEventListener("focusin", onFocusIn);
    element.addEventListener("focusout", onFocusOut);
    return () => {
      clearTimeout(check);
      element.removeEventListener("focusin", onFocusIn);
      element.removeEventListener("focusout", onFocusOut);
    };
  }, [body]);
  const focusedIndex = useMemo(() => {
    if (focusedKey === null) return -1;
    for (let index = 0; index < items.length; index += 1) if (itemKey(index) === focusedKey) return index;
    return -1;
  }, [focusedKey, items, itemKey]);
  const rangeExtractor = useCallback((range: Range) => blockRangeKeeping(range, focusedIndex), [focusedIndex]);

  const virtualizer = useListVirtualizer({
    count: items.length,
    getScrollElement: () => scroller,
    estimateSize: () => rowHeight,
    overscan,
    scrollMargin: margin,
    observeElementRect: observeRect,
    initialRect: { width: 0, height: rowHeight * UNMEASURED_ROWS },
    getItemKey: itemKey,
    rangeExtractor,
  });

  const rows = virtualizer.getVirtualItems();
  // The space before each rendered row: the rows above the window, and the
  // rows between the window and a focused row kept outside it.
  const gaps: number[] = [];
  let end = margin;
  for (const row of rows) {
    gaps.push(Math.max(0, row.start - end));
    end = row.end;
  }
  const last = rows[rows.length - 1];
  const before = gaps[0] ?? 0;
  const after = last ? virtualizer.getTotalSize() - (last.end - margin) : 0;
  return { virtualizer, scroller, rows, gaps, before, after };
}

/**
 * A table whose body renders only the rows near the visible part of the
 * nearest scrolling ancestor, so that lists of many thousand rows stay
 * smooth. Rows outside the window are replaced by two spacer rows.
 */
export function VirtualRows<T>({ items, rowKey, renderRow, header, columns, className, rowHeight = 51, overscan = 8 }: VirtualRowsProps<T>) {
  const bodyRef = useRef<HTMLTableSectionElement>(null);
  const { virtualizer, rows, gaps, before, after } = useRowWindow(bodyRef, { items, rowKey, rowHeight, overscan });
  const measure = virtualizer.measureElement;
  // The header is the table's first row.
  const rowProps = useCallback(
    (index: number): VirtualRowProps => ({ ref: measure, "data-index": index, "aria-rowindex": index + 2 }),
    [measure],
  );
  const spacer = (height: number, key: string) =>
    height > 0 ? (
      <tr key={key} aria-hidden="true" className="virtual-rows-spacer">
        <td colSpan={columns} style={{ height, padding: 0, border: 0 }} />
      </tr>
    ) : null;

  return (
    <table className={className} aria-rowcount={items.length + 1}>
      <thead>{isValidElement(header) ? cloneElement(header as ReactElement<{ "aria-rowindex"?: number }>, { "aria-rowindex": 1 }) : header}</thead>
      <tbody ref={bodyRef}>
        {spacer(before, "spacer-top")}
        {rows.map((row, position) => (
          <Fragment key={row.key}>
            {position > 0 ? spacer(gaps[position], "gap") : null}
            <RowSlot item={items[row.index]} index={row.index} render={renderRow} rowProps={rowProps} />
          </Fragment>
        ))}
        {spacer(after, "spacer-bottom")}
      </tbody>
    </table>
  );
}

/** Spread on an item's <li>: lets the list measure it and tells assistive technology where it stands. */
export interface VirtualItemProps {
  ref: Ref<HTMLLIElement>;
  "data-index": number;
  "aria-posinset": number;
  "aria-setsize": number;
}

export interface VirtualListProps<T> {
  items: readonly T[];
  /** The item's React key; stable across re-orderings. */
  rowKey(item: T, index: number): string | number;
  renderItem(item: T, index: number, itemProps: VirtualItemProps): ReactNode;
  className?: string;
  /** Expected item height in pixels before items are measured. */
  rowHeight?: number;
  /** Items rendered beyond each edge of the visible window. */
  overscan?: number;
}

export interface VirtualListHandle {
  /** Scrolls the item at `index` into view, at the centre or just enough. */
  scrollToIndex(index: number, align?: "center" | "auto"): void;
  /** Moves the focus to the item at `index`, rendering it first when it is out of view. */
  focusIndex(index: number): void;
}

function itemElement(list: HTMLElement | null, index: number): HTMLElement | null {
  return list?.querySelector<HTMLElement>(`:scope > [data-index="${index}"]`) ?? null;
}

/**
 * An ordered list that renders only the items near the visible part of the
 * nearest scrolling ancestor. The items outside the window are stood for by
 * the list's padding, so the list holds nothing but its items; each item
 * carries its position and the list's length for screen readers.
 */
function VirtualListInner<T>(
  { items, rowKey, renderItem, className, rowHeight = 48, overscan = 8 }: VirtualListProps<T>,
  ref: ForwardedRef<VirtualListHandle>,
) {
  const listRef = useRef<HTMLOListElement>(null);
  const { virtualizer, scroller, rows, gaps, before, after } = useRowWindow(listRef, { items, rowKey, rowHeight, overscan });
  const measure = virtualizer.measureElement;
  const count = items.length;
  const itemProps = useCallback(
    (index: number): VirtualItemProps => ({ ref: measure, "data-index": index, "aria-posinset": index + 1, "aria-setsize": count }),
    [measure, count],
  );

  // A scroll asked for before the list found its scroller waits for it; the
  // item to focus, until it is in the document.
  const scrollWanted = useRef<{ index: number; align: "center" | "auto" } | null>(null);
  const focusWanted = useRef<number | null>(null);
  useLayoutEffect(() => {
    const scroll = scrollWanted.current;
    if (scroll && scroller) {
      scrollWanted.current = null;
      if (scroll.index < virtualizer.options.count) virtualizer.scrollToIndex(scroll.index, { align: scroll.align });
    }
    if (focusWanted.current === null) return;
    const element = itemElement(listRef.current, focusWanted.current);
    if (!element) return;
    focusWanted.current = null;
    element.focus();
  });

  const [, redraw] = useReducer((n: number) => n + 1, 0);
  useImperativeHandle(
    ref,
    () => {
      const scrollTo = (index: number, align: "center" | "auto") => {
        if (index < 0 || index >= virtualizer.options.count) return;
        scrollWanted.current = { index, align };
        redraw();
      };
      return {
        scrollToIndex: (index, align = "auto") => scrollTo(index, align),
        focusIndex(index) {
          if (index < 0 || index >= virtualizer.options.count) return;
          const element = itemElement(listRef.current, index);
          if (element) {
            element.focus();
            return;
          }
          focusWanted.current = index;
          scrollTo(index, "auto");
        },
      };
    },
    [virtualizer],
  );

  return (
    <ol ref={listRef} className={className} style={{ paddingTop: before, paddingBottom: after }}>
      {rows.map((row, position) => (
        <Fragment key={row.key}>
          {position > 0 && gaps[position] > 0 ? (
            <li aria-hidden="true" className="virtual-list-spacer" style={{ height: gaps[position], minHeight: 0, margin: 0, padding: 0, border: 0, listStyle: "none" }} />
          ) : null}
          <RowSlot item={items[row.index]} index={row.index} render={renderItem} rowProps={itemProps} />
        </Fragment>
      ))}
    </ol>
  );
}

export const VirtualList = forwardRef(VirtualListInner) as <T>(
  props: VirtualListProps<T> & { ref?: Ref<VirtualListHandle> },
) => ReactElement;
