import { act, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { VirtualRows } from "./virtual-rows";

const ROW = 51;
const VISIBLE_ROWS = 10;

// jsdom lays nothing out: rows are ROW high and the scroller shows VISIBLE_ROWS of them.
beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
    return this.tagName === "TR" ? ROW : 0;
  });
  vi.spyOn(Element.prototype, "clientHeight", "get").mockImplementation(function (this: Element) {
    return this.getAttribute("data-testid") === "scroller" ? ROW * VISIBLE_ROWS : 0;
  });
});
afterEach(() => vi.restoreAllMocks());

function List({ items, renderRow }: { items: number[]; renderRow: (item: number) => void }) {
  return (
    <div data-testid="scroller" style={{ overflowY: "auto" }}>
      <VirtualRows
        items={items}
        columns={1}
        rowKey={(item) => item}
        header={
          <tr>
            <th>歌曲</th>
          </tr>
        }
        renderRow={(item, _index, rowProps) => {
          renderRow(item);
          return (
            <tr {...rowProps} key={item} className="row" tabIndex={-1}>
              <td>{item}</td>
            </tr>
          );
        }}
      />
    </div>
  );
}

function shown(container: HTMLElement) {
  const rows = Array.from(container.querySelectorAll("tr.row"), (row) => Number(row.textContent));
  const spacers = Array.from(container.querySelectorAll<HTMLElement>("tr.virtual-rows-spacer td"), (cell) => cell.style.height);
  return { first: rows[0], last: rows[rows.length - 1], count: rows.length, spacers };
}

async function scrollTo(scroller: HTMLElement, top: number) {
  scroller.scrollTop = top;
  await act(async () => {
    fireEvent.scroll(scroller);
  });
}

describe("VirtualRows", () => {
  const items = Array.from({ length: 1000 }, (_, index) => index);

  it("renders whole blocks of rows around the visible ones, and again only when the block changes", async () => {
    const renderRow = vi.fn();
    const { container, getByTestId } = render(<List items={items} renderRow={renderRow} />);
    const scroller = getByTestId("scroller");
    // Visible rows 0-9 and 8 beyond them, rounded up to a block of 16.
    expect(shown(container)).toEqual({ first: 0, last: 31, count: 32, spacers: [`${(1000 - 32) * ROW}px`] });

    const rowsBefore = Array.from(container.querySelectorAll("tr.row"));
    renderRow.mockClear();
    for (const top of [ROW * 3, ROW * 7, ROW * 10]) await scrollTo(scroller, top);
    expect(renderRow).not.toHaveBeenCalled();
    expect(Array.from(container.querySelectorAll("tr.row"))).toEqual(rowsBefore);

    // Row 20 at the top: rows 12-37 are wanted, so blocks 0-47 are shown; only the new ones render.
    await scrollTo(scroller, ROW * 20);
    expect(shown(container)).toEqual({ first: 0, last: 47, count: 48, spacers: [`${(1000 - 48) * ROW}px`] });
    expect(renderRow.mock.calls.map(([item]) => item)).toEqual(Array.from({ length: 16 }, (_, index) => 32 + index));

    // Far down the list, the rows above are replaced by a spacer as high as they were.
    await scrollTo(scroller, ROW * 500);
    expect(shown(container)).toEqual({ first: 480, last: 527, count: 48, spacers: [`${480 * ROW}px`, `${(1000 - 528) * ROW}px`] });
    // Assistive technology is told where the rendered rows stand in the whole list.
    expect(container.querySelector("table")?.getAttribute("aria-rowcount")).toBe("1001");
    expect(container.querySelector("thead tr")?.getAttribute("aria-rowindex")).toBe("1");
    expect(container.querySelector("tr.row")?.getAttribute("aria-rowindex")).toBe("482");

    // The end of the list: the last block stops at the last item.
    await scrollTo(scroller, ROW * (1000 - VISIBLE_ROWS));
    expect(shown(container)).toMatchObject({ last: 999, spacers: [`${shown(container).first * ROW}px`] });
  });

  it("keeps the focused row in the document while the wheel scrolls it out of the window, and lets it go with the focus", async () => {
    const outside = document.body.appendChild(document.createElement("button"));
    try {
      const { container, getByTestId } = render(<List items={items} renderRow={() => undefined} />);
      const scroller = getByTestId("scroller");
      const focused = container.querySelector<HTMLElement>('tr[data-index="5"]')!;
      act(() => focused.focus());

      await scrollTo(scroller, ROW * 500);
      expect(focused.isConnected).toBe(true);
      expect(document.activeElement).toBe(focused);
      // Above the window: the rows before it, the focused row, the rows between it and the window.
      expect(shown(container)).toEqual({
        first: 5,
        last: 527,
        count: 49,
        spacers: [`${5 * ROW}px`, `${(480 - 6) * ROW}px`, `${(1000 - 528) * ROW}px`],
      });

      // Back to the top, the focused row is in its place in the block again.
      await scrollTo(scroller, 0);
      expect(shown(container)).toEqual({ first: 0, last: 31, count: 32, spacers: [`${(1000 - 32) * ROW}px`] });
      expect(document.activeElement).toBe(focused);

      vi.useFakeTimers();
      try {
        act(() => outside.focus());
        act(() => vi.runOnlyPendingTimers());
      } finally {
        vi.useRealTimers();
      }
      await scrollTo(scroller, ROW * 500);
      expect(shown(container)).toMatchObject({ first: 480, count: 48 });
    } finally {
      outside.remove();
    }
  });

  it("shows new items at once, also when the rows it had shown stay in place", async () => {
    const renderRow = vi.fn();
    const { container, rerender } = render(<List items={items} renderRow={renderRow} />);
    rerender(<List items={items.slice(0, 5)} renderRow={renderRow} />);
    expect(shown(container)).toEqual({ first: 0, last: 4, count: 5, spacers: [] });
    rerender(<List items={[]} renderRow={renderRow} />);
    expect(shown(container).count).toBe(0);
  });
});
