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
}

/** A button with a list of options, driven by pointer and keyboard. */
export function SelectBox({ value, options, onChange, ariaLabel, disabled = false, className }: SelectBoxProps) {
  const [open, setOpen] = useState(false);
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
    const selected = rootRef.current?.querySelector<HTMLElement>("[aria-selected='true']");
    selected?.scrollIntoView?.({ block: "nearest" });
  }, [open, value]);

  function onKeyDown(event: KeyboardEvent<HTMLButtonElement>) {
    const result = selectKey(options, { open, value }, event.key, disabled);
    if (!result.handled) return;
    event.preventDefault();
    if (result.value !== value) onChange(result.value);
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
        onClick={() => !disabled && setOpen((current) => !current)}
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
