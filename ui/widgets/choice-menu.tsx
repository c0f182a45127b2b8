// A popover menu of mutually exclusive choices (play mode, visual effect):
// one radio item per option, the current one checked and marked active.
import type { ReactNode } from "react";
import { useHideTooltips } from "./menu-tooltips";
import { useMenuFocus } from "./focus";

export interface ChoiceMenuProps<T extends string> {
  /** The menu's accessible name. */
  label: string;
  className: string;
  options: readonly { value: T; label: string }[];
  value: T;
  onChoose(value: T): void;
  /** Drawn before an option's label (an icon). */
  decoration?(value: T): ReactNode;
}

export function ChoiceMenu<T extends string>({ label, className, options, value, onChoose, decoration }: ChoiceMenuProps<T>) {
  useHideTooltips(true);
  const ref = useMenuFocus<HTMLUListElement>();
  return (
    <ul className={className} role="menu" aria-label={label} ref={ref}>
      {options.map((option) => (
        <li key={option.value} role="none">
          <button
            type="button"
            role="menuitemradio"
            aria-checked={option.value === value}
            className={option.value === value ? "mode-option is-active" : "mode-option"}
            onClick={() => onChoose(option.value)}
          >
            {decoration?.(option.value)}
            <span>{option.label}</span>
          </button>
        </li>
      ))}
    </ul>
  );
}
