import { describe, expect, it } from "vitest";
import { formatDownloadTime } from "./download-time";

describe("formatDownloadTime", () => {
  it.each([
    [new Date(2027, 0, 3, 7, 39, 4).getTime(), "2027-01-03 07:39"],
    [new Date(2026, 11, 31, 23, 5, 59).getTime(), "2026-12-31 23:05"],
    [null, "-"],
    [undefined, "-"],
    [0, "-"],
    [Number.NaN, "-"],
  ])("%s reads %s", (ms, shown) => {
    expect(formatDownloadTime(ms)).toBe(shown);
  });
});
