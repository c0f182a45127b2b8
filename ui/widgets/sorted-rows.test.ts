import { describe, expect, it } from "vitest";
import { nextSort, readSortChoice, sortRows, type SortChoice } from "./sorted-rows";

type Row = { id: number; title?: string; duration?: number };
const byTitle = (row: Row, column: string) => (column === "duration" ? row.duration : row.title);

function ids(rows: Row[], choice: SortChoice | null): number[] {
  return sortRows(rows, choice, byTitle).map((row) => row.id);
}

describe("sorting by a column head", () => {
  it.each<[string, SortChoice | null, string, SortChoice | null]>([
    ["the first click sorts ascending", null, "title", { column: "title", direction: "asc" }],
    ["the second click sorts descending", { column: "title", direction: "asc" }, "title", { column: "title", direction: "desc" }],
    ["the third click goes back to the service's order", { column: "title", direction: "desc" }, "title", null],
    ["another column starts ascending", { column: "title", direction: "desc" }, "duration", { column: "duration", direction: "asc" }],
  ])("%s", (_name, current, column, expected) => {
    expect(nextSort(current, column)).toEqual(expected);
  });

  it("Chinese titles sort by pinyin", () => {
    const rows: Row[] = [
      { id: 1, title: "晴天" },
      { id: 2, title: "安静" },
      { id: 3, title: "白玫瑰" },
      { id: 4, title: "稻香" },
      { id: 5, title: "七里香" },
    ];
    // an(安静) < bai(白玫瑰) < dao(稻香) < qi(七里香) < qing(晴天)
    expect(ids(rows, { column: "title", direction: "asc" })).toEqual([2, 3, 4, 5, 1]);
    expect(ids(rows, { column: "title", direction: "desc" })).toEqual([1, 5, 4, 3, 2]);
  });

  it("equal values keep the list's order in both directions", () => {
    const rows: Row[] = [
      { id: 1, duration: 200 },
      { id: 2, duration: 100 },
      { id: 3, duration: 200 },
      { id: 4, duration: 100 },
    ];
    expect(ids(rows, { column: "duration", direction: "asc" })).toEqual([2, 4, 1, 3]);
    expect(ids(rows, { column: "duration", direction: "desc" })).toEqual([1, 3, 2, 4]);
  });

  it.each<["asc" | "desc", number[]]>([
    ["asc", [2, 4, 1, 3, 5]],
    ["desc", [4, 2, 1, 3, 5]],
  ])("rows without a value come last when sorting %s", (direction, expected) => {
    const rows: Row[] = [{ id: 1 }, { id: 2, duration: 90 }, { id: 3, duration: 0 }, { id: 4, duration: 300 }, { id: 5, duration: Number.NaN }];
    expect(ids(rows, { column: "duration", direction })).toEqual(expected);
  });

  it("numbers inside titles sort by value", () => {
    const rows: Row[] = [{ id: 1, title: "第10首" }, { id: 2, title: "第2首" }, { id: 3, title: "   " }];
    expect(ids(rows, { column: "title", direction: "asc" })).toEqual([2, 1, 3]);
  });

  it("without a choice the list keeps its order", () => {
    const rows: Row[] = [{ id: 3 }, { id: 1 }, { id: 2 }];
    expect(ids(rows, null)).toEqual([3, 1, 2]);
  });

  it.each<[string, string | null, SortChoice | null]>([
    ["a stored choice", `{"column":"album","direction":"desc"}`, { column: "album", direction: "desc" }],
    ["nothing stored", null, null],
    ["a column this page does not have", `{"column":"genre","direction":"asc"}`, null],
    ["an unknown direction", `{"column":"album","direction":"up"}`, null],
    ["broken text", `{"column":`, null],
  ])("reads %s", (_name, raw, expected) => {
    expect(readSortChoice(raw, ["title", "singer", "album", "duration"])).toEqual(expected);
  });
});
