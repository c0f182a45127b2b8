import { describe, expect, it } from "vitest";
import { selectKey, selectedLabel, type SelectOption } from "./select-keys";

const options: SelectOption[] = [
  { value: "a", label: "甲", disabled: true },
  { value: "b", label: "乙" },
  { value: "c", label: "丙", disabled: true },
  { value: "d", label: "丁" },
  { value: "e", label: "戊" },
];

describe("select box keys", () => {
  it.each<[string, boolean, string, string, { open: boolean; value: string; handled: boolean }]>([
    ["open: ArrowDown skips disabled", true, "b", "ArrowDown", { open: true, value: "d", handled: true }],
    ["open: ArrowDown wraps", true, "e", "ArrowDown", { open: true, value: "b", handled: true }],
    ["open: ArrowUp wraps", true, "b", "ArrowUp", { open: true, value: "e", handled: true }],
    ["open: ArrowUp skips disabled", true, "d", "ArrowUp", { open: true, value: "b", handled: true }],
    ["open: ArrowDown from no match", true, "zzz", "ArrowDown", { open: true, value: "b", handled: true }],
    ["open: ArrowUp from no match", true, "zzz", "ArrowUp", { open: true, value: "b", handled: true }],
    ["open: Home", true, "e", "Home", { open: true, value: "b", handled: true }],
    ["open: End", true, "b", "End", { open: true, value: "e", handled: true }],
    ["open: Enter closes", true, "d", "Enter", { open: false, value: "d", handled: true }],
    ["open: Escape closes", true, "d", "Escape", { open: false, value: "d", handled: true }],
    ["open: other key", true, "d", "x", { open: true, value: "d", handled: false }],
    ["closed: ArrowDown opens", false, "d", "ArrowDown", { open: true, value: "d", handled: true }],
    ["closed: ArrowUp opens", false, "d", "ArrowUp", { open: true, value: "d", handled: true }],
    ["closed: Home selects first and opens", false, "e", "Home", { open: true, value: "b", handled: true }],
    ["closed: End selects last and opens", false, "b", "End", { open: true, value: "e", handled: true }],
    ["closed: Enter does nothing", false, "b", "Enter", { open: false, value: "b", handled: false }],
  ])("%s", (_case, open, value, key, expected) => {
    expect(selectKey(options, { open, value }, key)).toEqual(expected);
  });

  it("a disabled select box closes and ignores keys", () => {
    expect(selectKey(options, { open: true, value: "b" }, "ArrowDown", true)).toEqual({ open: false, value: "b", handled: false });
  });

  it.each<[SelectOption[], string, string]>([
    [options, "d", "丁"],
    [options, "none", "甲"],
    [[], "x", "请选择"],
  ])("label for %#", (list, value, label) => {
    expect(selectedLabel(list, value)).toBe(label);
  });
});
