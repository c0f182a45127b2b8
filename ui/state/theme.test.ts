import { describe, expect, it } from "vitest";
import { applyTheme, readTheme, themeLabel } from "./theme";
import { useThemeStore } from "./theme-store";

describe("theme", () => {
  it.each<[string | null, string]>([
    [null, "dark"],
    ["light", "light"],
    ["dark", "dark"],
    ["blue", "dark"],
  ])("stored %j reads as %s", (stored, expected) => {
    if (stored !== null) localStorage.setItem("music.theme", stored);
    expect(readTheme()).toBe(expected);
  });

  it("applying writes the key and marks the document", () => {
    applyTheme("light");
    expect(localStorage.getItem("music.theme")).toBe("light");
    expect(document.documentElement.dataset.theme).toBe("light");
    useThemeStore.getState().setTheme("dark");
    expect(useThemeStore.getState().theme).toBe("dark");
    expect(document.documentElement.dataset.theme).toBe("dark");
  });

  it("labels the themes", () => {
    expect(themeLabel("dark")).toBe("深色经典");
    expect(themeLabel("light")).toBe("浅色清爽");
  });
});
