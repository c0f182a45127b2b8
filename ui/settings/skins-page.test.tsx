import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { reloadAppearance, useAppearanceStore } from "../state/appearance-store";
import { SkinsPage } from "./skins-page";
import { useThemeStore } from "../state/theme-store";

/** The card whose name is the text. */
function card(name: string): HTMLButtonElement {
  return screen.getByText(name).closest("button") as HTMLButtonElement;
}

function notice(): string {
  return screen.getByRole("status").textContent ?? "";
}

describe("SkinsPage", () => {
  beforeEach(() => {
    act(() => useThemeStore.getState().setTheme("dark"));
    localStorage.clear();
    reloadAppearance();
  });

  it("switches themes and says when the chosen one is already in use", () => {
    render(<SkinsPage />);
    fireEvent.click(card("深色经典"));
    expect(notice()).toContain("当前已在使用「深色经典」");
    fireEvent.click(card("浅色清爽"));
    expect(notice()).toContain("已切换到「浅色清爽」");
    expect(document.documentElement.dataset.theme).toBe("light");
    expect(localStorage.getItem("music.theme")).toBe("light");
  });

  it("keeps the static style while the cover decides, and restores defaults once", () => {
    render(<SkinsPage />);
    fireEvent.click(screen.getByText("沉浸页风格"));
    expect(localStorage.getItem("music.skins.activeTab")).toBe("immersive");
    fireEvent.click(card("星蓝夜幕"));
    expect(notice()).toContain("沉浸页静态风格已切换到「星蓝夜幕」");
    fireEvent.click(card("跟随封面氛围"));
    expect(notice()).toContain("沉浸页跟随方式已切换到「跟随封面氛围」");
    expect(card("星蓝夜幕")).toBeDisabled();
    expect(useAppearanceStore.getState().immersiveGlobalStyle).toBe("galaxy");
    fireEvent.click(screen.getByRole("switch"));
    expect(notice()).toContain("已减少沉浸页动效");

    fireEvent.click(screen.getByText("恢复默认"));
    expect(notice()).toContain("已恢复默认皮肤配置");
    const state = useAppearanceStore.getState();
    expect([state.immersiveStyleSource, state.immersiveGlobalStyle, state.immersiveReducedMotion]).toEqual(["global", "auto", false]);
    fireEvent.click(screen.getByText("恢复默认"));
    expect(notice()).toContain("当前已经是默认皮肤配置");
    fireEvent.click(screen.getByTitle("关闭提示"));
    expect(screen.queryByRole("status")).toBeNull();
  });
});
