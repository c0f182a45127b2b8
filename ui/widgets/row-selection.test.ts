import { describe, expect, it } from "vitest";
import { clickRow, keepShownRows, NO_SELECTION, selectAllRows, selectedItems, type RowSelection } from "./row-selection";

const order = [1, 2, 3, 4, 5];
const plain = { toggle: false, range: false };
const ctrl = { toggle: true, range: false };
const shift = { toggle: false, range: true };
const ctrlShift = { toggle: true, range: true };

function picked(selection: RowSelection): number[] {
  return order.filter((key) => selection.keys.has(key));
}

describe("selecting rows by click", () => {
  it.each<[string, [number, typeof plain][], number[]]>([
    ["a click selects only that row", [[2, plain], [4, plain]], [4]],
    ["Ctrl+click adds a row", [[2, plain], [4, ctrl]], [2, 4]],
    ["Ctrl+click on a selected row takes it out", [[2, plain], [4, ctrl], [2, ctrl]], [4]],
    ["Shift+click selects from the anchor to the row", [[2, plain], [4, shift]], [2, 3, 4]],
    ["Shift+click upwards selects the same way", [[4, plain], [1, shift]], [1, 2, 3, 4]],
    ["a second Shift+click moves the range's end, not its start", [[2, plain], [5, shift], [3, shift]], [2, 3]],
    ["Shift+click without an anchor selects the row", [[3, shift]], [3]],
    ["Ctrl+Shift+click adds the range to the selection", [[1, plain], [3, ctrl], [5, ctrlShift]], [1, 3, 4, 5]],
    ["Ctrl+click sets the anchor of the next Shift+click", [[1, plain], [4, ctrl], [5, shift]], [4, 5]],
  ])("%s", (_name, clicks, expected) => {
    const result = clicks.reduce((selection, [key, mods]) => clickRow(selection, order, key, mods), NO_SELECTION);
    expect(picked(result)).toEqual(expected);
  });

  it("Ctrl+A selects every row", () => {
    expect(picked(selectAllRows(order))).toEqual(order);
  });

  it("rows that leave the list leave the selection, and the anchor with them", () => {
    const selection = clickRow(clickRow(NO_SELECTION, order, 2, plain), order, 4, ctrl);
    const kept = keepShownRows(selection, [1, 2, 3]);
    expect([...kept.keys]).toEqual([2]);
    expect(kept.anchor).toBeNull();
  });

  it("an unchanged list keeps the same selection object", () => {
    const selection = clickRow(NO_SELECTION, order, 2, plain);
    expect(keepShownRows(selection, [5, 4, 3, 2, 1])).toBe(selection);
  });

  it("the selected items come in the list's order, not the clicks'", () => {
    const selection = [5, 1, 3].reduce((current, key) => clickRow(current, order, key, ctrl), NO_SELECTION);
    expect(selectedItems(order.map((id) => ({ id })), selection, (item) => item.id).map((item) => item.id)).toEqual([1, 3, 5]);
  });
});
