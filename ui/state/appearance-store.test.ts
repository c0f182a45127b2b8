import { beforeEach, describe, expect, it } from "vitest";
import {
  GLOBAL_STYLE_KEY,
  REDUCED_MOTION_KEY,
  reloadAppearance,
  resolveImmersiveStyle,
  STYLE_SOURCE_KEY,
  useAppearanceStore,
  type ImmersiveGlobalStyle,
  type ImmersiveStyleSource,
  type ResolvedImmersiveStyle,
} from "./appearance-store";
import type { Theme } from "./theme";

describe("AppearanceStore", () => {
  beforeEach(() => reloadAppearance());

  it.each<[string, Record<string, string>, [ImmersiveStyleSource, ImmersiveGlobalStyle, boolean]]>([
    ["nothing stored", {}, ["global", "auto", false]],
    ["every key set", { [STYLE_SOURCE_KEY]: "cover", [GLOBAL_STYLE_KEY]: "galaxy", [REDUCED_MOTION_KEY]: "true" }, ["cover", "galaxy", true]],
    ["unknown values", { [STYLE_SOURCE_KEY]: "album", [GLOBAL_STYLE_KEY]: "blue", [REDUCED_MOTION_KEY]: "yes" }, ["global", "auto", false]],
    ["wrong case", { [STYLE_SOURCE_KEY]: "Cover", [GLOBAL_STYLE_KEY]: "NEON", [REDUCED_MOTION_KEY]: "TRUE" }, ["global", "auto", false]],
  ])("reads %s", (_name, stored, [source, style, reduced]) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    reloadAppearance();
    const state = useAppearanceStore.getState();
    expect([state.immersiveStyleSource, state.immersiveGlobalStyle, state.immersiveReducedMotion]).toEqual([source, style, reduced]);
  });

  it("writes each preference as it changes and resets all three", () => {
    const store = useAppearanceStore.getState();
    store.setImmersiveStyleSource("cover");
    store.setImmersiveGlobalStyle("warm");
    store.setImmersiveReducedMotion(true);
    expect([localStorage.getItem(STYLE_SOURCE_KEY), localStorage.getItem(GLOBAL_STYLE_KEY), localStorage.getItem(REDUCED_MOTION_KEY)]).toEqual([
      "cover",
      "warm",
      "true",
    ]);
    reloadAppearance();
    expect(useAppearanceStore.getState().immersiveGlobalStyle).toBe("warm");

    useAppearanceStore.getState().resetImmersiveStyle();
    const state = useAppearanceStore.getState();
    expect([state.immersiveStyleSource, state.immersiveGlobalStyle, state.immersiveReducedMotion]).toEqual(["global", "auto", false]);
    expect(localStorage.getItem(REDUCED_MOTION_KEY)).toBe("false");
  });

  it.each<[ImmersiveStyleSource, ImmersiveGlobalStyle, Theme, ResolvedImmersiveStyle]>([
    ["global", "auto", "dark", "neon"],
    ["global", "auto", "light", "pastel"],
    ["global", "warm", "light", "warm"],
    ["global", "dark", "light", "dark"],
    ["cover", "galaxy", "dark", "cover"],
    ["cover", "auto", "light", "cover"],
  ])("source %s with style %s under %s resolves to %s", (source, style, theme, expected) => {
    expect(resolveImmersiveStyle(source, style, theme)).toBe(expected);
  });
});
