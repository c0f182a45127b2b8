import { useState } from "react";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { onTabListKeyDown, useDialogFocus, useMenuFocus } from "./focus";

function Dialog({ onClose }: { onClose(): void }) {
  const ref = useDialogFocus<HTMLDivElement>();
  return (
    <div role="dialog" aria-label="对话框" ref={ref}>
      <input aria-label="名称" />
      <button type="button" onClick={onClose}>
        取消
      </button>
    </div>
  );
}

function WithDialog() {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        打开
      </button>
      <button type="button">旁边</button>
      {open && <Dialog onClose={() => setOpen(false)} />}
    </>
  );
}

function Menu() {
  const ref = useMenuFocus<HTMLUListElement>();
  return (
    <ul role="menu" ref={ref}>
      {["播放", "下载", "删除"].map((label) => (
        <li key={label} role="none">
          <button type="button" role="menuitem">
            {label}
          </button>
        </li>
      ))}
    </ul>
  );
}

function WithMenu() {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(!open)}>
        更多
      </button>
      {open && <Menu />}
      {open && (
        <button type="button" onClick={() => setOpen(false)}>
          收起
        </button>
      )}
    </>
  );
}

function Tabs() {
  const [tab, setTab] = useState("一");
  return (
    <div role="tablist" onKeyDown={onTabListKeyDown}>
      {["一", "二", "三"].map((name) => (
        <button key={name} type="button" role="tab" aria-selected={tab === name} tabIndex={tab === name ? 0 : -1} onClick={() => setTab(name)}>
          {name}
        </button>
      ))}
    </div>
  );
}

describe("keyboard focus of dialogs, menus and tabs", () => {
  it("a dialog takes the focus, keeps Tab inside and gives the focus back on closing", async () => {
    const user = userEvent.setup();
    render(<WithDialog />);
    await user.click(screen.getByRole("button", { name: "打开" }));
    expect(screen.getByRole("textbox", { name: "名称" })).toHaveFocus();
    await user.tab();
    expect(screen.getByRole("button", { name: "取消" })).toHaveFocus();
    await user.tab();
    expect(screen.getByRole("textbox", { name: "名称" })).toHaveFocus();
    await user.tab({ shift: true });
    expect(screen.getByRole("button", { name: "取消" })).toHaveFocus();
    await user.keyboard("{Enter}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("button", { name: "打开" })).toHaveFocus();
  });

  it.each([
    ["↓ moves to the next item", "{ArrowDown}", "下载"],
    ["↑ from the first wraps to the last", "{ArrowUp}", "删除"],
    ["End goes to the last", "{End}", "删除"],
    ["↓↓↓ wraps to the first", "{ArrowDown}{ArrowDown}{ArrowDown}", "播放"],
  ])("a menu opens on its first item; %s", async (_name, keys, expected) => {
    const user = userEvent.setup();
    render(<WithMenu />);
    await user.click(screen.getByRole("button", { name: "更多" }));
    expect(screen.getByRole("menuitem", { name: "播放" })).toHaveFocus();
    await user.keyboard(keys);
    expect(screen.getByRole("menuitem", { name: expected })).toHaveFocus();
  });

  it("a closed menu gives the focus back to its opener", async () => {
    const user = userEvent.setup();
    render(<WithMenu />);
    await user.click(screen.getByRole("button", { name: "更多" }));
    screen.getByRole("menuitem", { name: "下载" }).focus();
    await user.click(screen.getByRole("button", { name: "更多" }));
    expect(screen.queryByRole("menu")).toBeNull();
    expect(screen.getByRole("button", { name: "更多" })).toHaveFocus();
  });

  it.each([
    ["→ selects the next tab", "{ArrowRight}", "二"],
    ["← from the first wraps to the last", "{ArrowLeft}", "三"],
    ["↓ in a vertical row selects the next tab", "{ArrowDown}", "二"],
    ["End selects the last", "{End}", "三"],
  ])("tabs: %s and focus it", async (_name, keys, expected) => {
    const user = userEvent.setup();
    render(<Tabs />);
    await user.tab();
    expect(screen.getByRole("tab", { name: "一" })).toHaveFocus();
    await user.keyboard(keys);
    const tab = screen.getByRole("tab", { name: expected });
    expect(tab).toHaveFocus();
    expect(tab).toHaveAttribute("aria-selected", "true");
    expect(tab).toHaveAttribute("tabindex", "0");
  });
});
