import { useEffect, useId, useRef, useState, type KeyboardEvent } from "react";
import { ChevronDown } from "lucide-react";
import { useEscapeLayer } from "./escape-layers";
import { useHideTooltips } from "./menu-tooltips";
import { selectKey, selectedLabel, type SelectOption } from "./select-keys";

export type { SelectOption } from "./select-keys";

export interface SelectBoxProps {
  value: string;
  options: readonly SelectOption[];
  onChange(value: string): void;
  ariaLabel: string;
  disabled?: boolean;
  className?: string;
  /**
   * "move" (the default) picks as the arrow keys move, as a filter should;
   * "confirm" only moves a highlight and picks on Enter or a click, for a
   * choice that costs something (switching space).
   */
  pick?: "move" | "confirm";
}

/** A button with a list of options, driven by pointer and keyboard. */
export function SelectBox({
  value,
  options,
  onChange,
  ariaLabel,
  disabled = false,
  className,
  pick = "move",
}: SelectBoxProps) {
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(value);
  const confirming = pick === "confirm";
  const shown = confirming && open ? highlight : value;
  const rootRef = useRef<HTMLDivElement>(null);
  const listId = useId();

  useEffect(() => {
    if (disabled) setOpen(false);
  }, [disabled]);
  // An open list is the topmost thing: Escape closes it, not the dialog it sits in.
  useEscapeLayer(open && !disabled, () => setOpen(false));
  useHideTooltips(open && !disabled);

  useEffect(() => {
    if (!open) return;
    const onPointerDown = (event: PointerEvent | MouseEvent) => {
      if (rootRef.current && event.target instanceof Node && !rootRef.current.contains(event.target)) setOpen(false);
    };
    document.addEventListener("pointerdown", onPointerDown);
    document.addEventListener("mousedown", onPointerDown);
    return () => {
      document.removeEventListener("pointerdown", onPointerDown);
      document.removeEventListener("mousedown", onPointerDown);
    };
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const selected = rootRef.current?.querySelector<HTMLElement>(".is-highlighted, [aria-selected='true']");
    selected?.scrollIntoView?.({ block: "nearest" });
  }, [open, shown]);

  function toggle() {
    if (disabled) return;
    setHighlight(value);
    setOpen((current) => !current);
  }

  function onKeyDown(event: KeyboardEvent<HTMLButtonElement>) {
    const result = selectKey(options, { open, value: shown }, event.key, disabled);
    if (!result.handled) return;
    event.preventDefault();
    if (confirming) {
      if (open && event.key === "Enter" && shown !== value) onChange(shown);
      setHighlight(result.open ? result.value : value);
    } else if (result.value !== value) onChange(result.value);
    setOpen(result.open);
  }

  return (
    <div className={["select-box", open ? "is-open" : "", className].filter(Boolean).join(" ")} ref={rootRef}>
      <button
        type="button"
        className="select-trigger"
        role="combobox"
        aria-label={ariaLabel}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={listId}
        disabled={disabled}
        onClick={toggle}
        onKeyDown={onKeyDown}
      >
        <span className="select-value">{selectedLabel(options, value)}</span>
        <ChevronDown size={15} aria-hidden="true" />
      </button>
      {open && !disabled && (
        <ul className="select-list" role="listbox" id={listId} aria-label={ariaLabel}>
          {options.map((option) => (
            <li
              key={option.value}
              role="option"
              aria-selected={option.value === value}
              aria-disabled={option.disabled || undefined}
              className={[
                "select-option",
                option.value === value ? "is-selected" : "",
                confirming && option.value === shown ? "is-highlighted" : "",
                option.disabled ? "is-disabled" : "",
              ]
                .filter(Boolean)
                .join(" ")}
              onMouseDown={(event) => event.preventDefault()}
              onClick={() => {
                if (option.disabled) return;
                if (option.value !== value) onChange(option.value);
                setOpen(false);
              }}
            >
              {option.label}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
