import { useState } from "react";
import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { LibraryMenu } from "../library/library-menu";
import { SelectBox } from "../widgets";
import { playerStore } from "../state/player-store";
import { useShellStore } from "../state/shell-store";
import { FOCUS_SEARCH_EVENT } from "../state/shortcuts";
import { usePlayerShortcuts } from "./use-player-shortcuts";

const initial = playerStore.getState();
const song = { id: 1, sourceType: "cloud" as const, title: "晴天", duration: 200 };

function Page({ menu = false }: { menu?: boolean }) {
  usePlayerShortcuts();
  const [value, setValue] = useState("all");
  const [menuOpen, setMenuOpen] = useState(menu);
  return (
    <div>
      <SelectBox
        ariaLabel="筛选"
        value={value}
        onChange={setValue}
        options={[
          { value: "all", label: "全部" },
          { value: "pop", label: "流行" },
        ]}
      />
      <div role="searchbox" aria-label="歌词编辑" tabIndex={0} />
      <button type="button">普通按钮</button>
      {menuOpen && <LibraryMenu x={0} y={0} entries={[{ label: "下一首播放", action: () => {} }]} onClose={() => setMenuOpen(false)} />}
    </div>
  );
}

beforeEach(() => {
  act(() => {
    playerStore.setState({ ...initial, queue: [song], currentSong: song, currentIndex: 0, playing: false, queueOpen: true, immersiveOpen: false });
  });
});

describe("player shortcuts and the controls that take keys themselves", () => {
  it.each<[string, () => HTMLElement]>([
    ["the select box", () => screen.getByRole("combobox", { name: "筛选" })],
    ["an element with a text role", () => screen.getByRole("searchbox", { name: "歌词编辑" })],
  ])("Space on %s does not toggle playback", (_case, target) => {
    render(<Page />);
    const element = target();
    element.focus();
    fireEvent.keyDown(element, { key: " ", code: "Space" });
    expect(playerStore.getState().playing).toBe(false);
  });

  it("Space on an ordinary button still toggles playback", () => {
    render(<Page />);
    fireEvent.keyDown(screen.getByRole("button", { name: "普通按钮" }), { key: " ", code: "Space" });
    expect(playerStore.getState().playing).toBe(true);
  });

  it("Escape in an open option list closes the list and leaves the queue panel open", async () => {
    render(<Page />);
    const box = screen.getByRole("combobox", { name: "筛选" });
    await userEvent.click(box);
    expect(screen.getByRole("listbox")).toBeInTheDocument();
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(playerStore.getState().queueOpen).toBe(true);
  });

  it("Escape with a context menu open closes the menu only; the next Escape closes the queue panel", () => {
    render(<Page menu />);
    expect(screen.getByRole("menu")).toBeInTheDocument();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(playerStore.getState().queueOpen).toBe(true);
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(playerStore.getState().queueOpen).toBe(false);
  });
});

describe("the window's keys drive the player and the shell", () => {
  const second = { id: 2, sourceType: "cloud" as const, title: "稻香", duration: 223 };
  const third = { id: 3, sourceType: "cloud" as const, title: "七里香", duration: 299 };

  beforeEach(() => {
    act(() => {
      playerStore.setState({ queue: [song, second, third], currentIndex: 1, currentSong: second, volume: 0.5, queueOpen: false });
    });
  });

  it.each<[string, Record<string, unknown>, () => unknown, unknown]>([
    ["Ctrl+→ plays the next song", { key: "ArrowRight", ctrlKey: true }, () => playerStore.getState().currentSong?.title, "七里香"],
    ["Ctrl+← plays the previous song", { key: "ArrowLeft", ctrlKey: true }, () => playerStore.getState().currentSong?.title, "晴天"],
    ["Ctrl+↑ raises the volume by 5 %", { key: "ArrowUp", ctrlKey: true }, () => playerStore.getState().volume, 0.55],
    ["Ctrl+↓ lowers the volume by 5 %", { key: "ArrowDown", ctrlKey: true }, () => playerStore.getState().volume, 0.45],
    ["M mutes", { key: "m" }, () => playerStore.getState().volume, 0],
    ["Q opens the queue panel", { key: "q" }, () => playerStore.getState().queueOpen, true],
    ["I opens the immersive player", { key: "i" }, () => playerStore.getState().immersiveOpen, true],
  ])("%s", (_name, press, read, expected) => {
    render(<Page />);
    fireEvent.keyDown(screen.getByRole("button", { name: "普通按钮" }), press);
    expect(read()).toBe(expected);
  });

  it("a second M gives the volume from before back", () => {
    render(<Page />);
    const button = screen.getByRole("button", { name: "普通按钮" });
    fireEvent.keyDown(button, { key: "m" });
    fireEvent.keyDown(button, { key: "m" });
    expect(playerStore.getState().volume).toBe(0.5);
  });

  it("the volume stays within 0 and 100 %", () => {
    act(() => playerStore.setState({ volume: 0.98 }));
    render(<Page />);
    fireEvent.keyDown(screen.getByRole("button", { name: "普通按钮" }), { key: "ArrowUp", ctrlKey: true });
    expect(playerStore.getState().volume).toBe(1);
  });

  it("Alt+← and Alt+→ go back and forward through the pages", () => {
    act(() => useShellStore.getState().resetToPage("library"));
    act(() => useShellStore.getState().onPageChange("my-music"));
    render(<Page />);
    const button = screen.getByRole("button", { name: "普通按钮" });
    fireEvent.keyDown(button, { key: "ArrowLeft", altKey: true });
    expect(useShellStore.getState().page).toBe("library");
    fireEvent.keyDown(button, { key: "ArrowRight", altKey: true });
    expect(useShellStore.getState().page).toBe("my-music");
  });

  it("Ctrl+F asks for the search box, and a letter typed into a field stays there", () => {
    const asked = vi.fn();
    window.addEventListener(FOCUS_SEARCH_EVENT, asked);
    render(<Page />);
    fireEvent.keyDown(screen.getByRole("button", { name: "普通按钮" }), { key: "f", ctrlKey: true });
    expect(asked).toHaveBeenCalledTimes(1);
    fireEvent.keyDown(screen.getByRole("searchbox", { name: "歌词编辑" }), { key: "q" });
    expect(playerStore.getState().queueOpen).toBe(false);
    window.removeEventListener(FOCUS_SEARCH_EVENT, asked);
  });
});
