import { useState } from "react";
import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { LibraryMenu } from "../library/library-menu";
import { SelectBox } from "../widgets";
import { playerStore } from "../state/player-store";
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
