import { describe, expect, it } from "vitest";
import { fromBytes, toBytes } from "./bytes";

describe("byte lists", () => {
  it.each([[[]], [[0, 1, 127, 128, 255]]])("round-trips %j", (list) => {
    const bytes = toBytes(list);
    expect(bytes).toBeInstanceOf(Uint8Array);
    expect(fromBytes(bytes)).toEqual(list);
  });

  it("reads a host answer into a Uint8Array of the same length", () => {
    expect(toBytes([0xff, 0xd8, 0xff]).length).toBe(3);
  });
});
