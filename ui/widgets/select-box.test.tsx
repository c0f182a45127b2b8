import { useState } from "react";
import { describe, expect, it } from "vitest";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { SelectBox } from "./select-box";
import type { SelectOption } from "./select-keys";

const options: SelectOption[] = [
  { value: "", label: "全部流派" },
  { value: "pop", label: "流行" },
  { value: "rock", label: "摇滚", disabled: true },
  { value: "folk", label: "民谣" },
];

function Harness({ disabled = false }: { disabled?: boolean }) {
  const [value, setValue] = useState("");
  return (
    <div>
      <SelectBox value={value} options={options} onChange={setValue} ariaLabel="按流派筛选" disabled={disabled} />
      <p data-testid="value">{value}</p>
      <button type="button">外部</button>
    </div>
  );
}

describe("SelectBox", () => {
  it("opens with ArrowDown, moves past disabled options and closes with Enter", async () => {
    const user = userEvent.setup();
    render(<Harness />);
    const trigger = screen.getByRole("combobox", { name: "按流派筛选" });
    trigger.focus();
    await user.keyboard("{ArrowDown}");
    expect(screen.getByRole("listbox")).toBeInTheDocument();
    await user.keyboard("{ArrowDown}{ArrowDown}");
    expect(screen.getByTestId("value")).toHaveTextContent("folk");
    expect(trigger).toHaveTextContent("民谣");
    await user.keyboard("{Enter}");
    expect(screen.queryByRole("listbox")).not.toBeInTheDocument();
  });

  it("selects with a click, ignores disabled options and closes on an outside press", async () => {
    const user = userEvent.setup();
    render(<Harness />);
    await user.click(screen.getByRole("combobox"));
    await user.click(screen.getByRole("option", { name: "摇滚" }));
    expect(screen.getByTestId("value")).toHaveTextContent("");
    await user.click(screen.getByRole("option", { name: "流行" }));
    expect(screen.getByTestId("value")).toHaveTextContent("pop");
    expect(screen.queryByRole("listbox")).not.toBeInTheDocument();
    await user.click(screen.getByRole("combobox"));
    await user.click(screen.getByRole("button", { name: "外部" }));
    expect(screen.queryByRole("listbox")).not.toBeInTheDocument();
  });

  it("End on the closed button selects the last enabled option and opens", async () => {
    const user = userEvent.setup();
    render(<Harness />);
    screen.getByRole("combobox").focus();
    await user.keyboard("{End}");
    expect(screen.getByTestId("value")).toHaveTextContent("folk");
    expect(screen.getByRole("listbox")).toBeInTheDocument();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("listbox")).not.toBeInTheDocument();
  });

  it("a disabled select box ignores input", async () => {
    const user = userEvent.setup();
    render(<Harness disabled />);
    await user.click(screen.getByRole("combobox"));
    expect(screen.queryByRole("listbox")).not.toBeInTheDocument();
  });
});
