import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { SelectBox } from "../widgets";
import { DialogFrame } from "./dialog-frame";

function Frame({ title, busy = false, onDismiss, children }: { title: string; busy?: boolean; onDismiss(): void; children?: React.ReactNode }) {
  return (
    <DialogFrame title={title} busy={busy} onDismiss={onDismiss} actions={null}>
      {children}
    </DialogFrame>
  );
}

const escape = () => fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });

describe("DialogFrame > Escape", () => {
  it.each([
    ["closes the dialog like its close button", false, 1],
    ["does nothing while the dialog is saving", true, 0],
  ])("%s", (_name, busy, calls) => {
    const onDismiss = vi.fn();
    render(<Frame title="编辑歌曲" busy={busy} onDismiss={onDismiss} />);
    escape();
    expect(onDismiss).toHaveBeenCalledTimes(calls);
  });

  it("closes only the topmost of two open dialogs", () => {
    const lower = vi.fn();
    function Nested() {
      const [upper, setUpper] = useState(true);
      return (
        <Frame title="编辑歌手" onDismiss={lower}>
          {upper && <Frame title="删除歌手" onDismiss={() => setUpper(false)} />}
        </Frame>
      );
    }
    render(<Nested />);
    // The confirmation opened over the editor after it, as it does when asked for.
    escape();
    expect(screen.queryByRole("dialog", { name: "删除歌手" })).toBeNull();
    expect(lower).not.toHaveBeenCalled();
    escape();
    expect(lower).toHaveBeenCalledTimes(1);
  });

  it("a busy topmost dialog keeps Escape from the dialog under it", () => {
    const lower = vi.fn();
    const upper = vi.fn();
    const { rerender } = render(<Frame title="编辑歌手" onDismiss={lower} />);
    rerender(
      <Frame title="编辑歌手" onDismiss={lower}>
        <Frame title="删除歌手" busy onDismiss={upper} />
      </Frame>,
    );
    escape();
    expect(upper).not.toHaveBeenCalled();
    expect(lower).not.toHaveBeenCalled();
  });

  it("an open select list inside closes first, then the dialog", () => {
    const onDismiss = vi.fn();
    render(
      <Frame title="加入歌单" onDismiss={onDismiss}>
        <SelectBox value="1" options={[{ value: "1", label: "晨跑歌单" }]} ariaLabel="歌单" onChange={() => undefined} />
      </Frame>,
    );
    fireEvent.click(screen.getByRole("combobox", { name: "歌单" }));
    expect(screen.getByRole("listbox")).toBeInTheDocument();
    escape();
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(onDismiss).not.toHaveBeenCalled();
    escape();
    expect(onDismiss).toHaveBeenCalledTimes(1);
  });
});
