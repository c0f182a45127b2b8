/** Keyboard rules of the select box, as a pure function. */

export interface SelectOption {
  value: string;
  label: string;
  disabled?: boolean;
}

export interface SelectKeyState {
  open: boolean;
  value: string;
}

export interface SelectKeyResult extends SelectKeyState {
  handled: boolean;
}

function enabledIndexes(options: readonly SelectOption[]): number[] {
  return options.flatMap((option, index) => (option.disabled ? [] : [index]));
}

/** Index of the next (+1) or previous (-1) enabled option, wrapping; from no match the first enabled. */
export function stepEnabled(options: readonly SelectOption[], value: string, direction: 1 | -1): number {
  const enabled = enabledIndexes(options);
  if (enabled.length === 0) return -1;
  const current = options.findIndex((option) => option.value === value);
  const position = enabled.indexOf(current);
  if (current < 0 || position < 0) {
    if (current < 0) return enabled[0];
    // the current option is disabled: move from its place
    const after = enabled.find((index) => index > current);
    const before = [...enabled].reverse().find((index) => index < current);
    return direction === 1 ? (after ?? enabled[0]) : (before ?? enabled[enabled.length - 1]);
  }
  return enabled[(position + direction + enabled.length) % enabled.length];
}

export function selectKey(
  options: readonly SelectOption[],
  state: SelectKeyState,
  key: string,
  disabled = false,
): SelectKeyResult {
  if (disabled) return { open: false, value: state.value, handled: false };
  const enabled = enabledIndexes(options);
  const pick = (index: number | undefined) => (index === undefined || index < 0 ? state.value : options[index].value);
  if (state.open) {
    switch (key) {
      case "ArrowDown":
        return { open: true, value: pick(stepEnabled(options, state.value, 1)), handled: true };
      case "ArrowUp":
        return { open: true, value: pick(stepEnabled(options, state.value, -1)), handled: true };
      case "Home":
        return { open: true, value: pick(enabled[0]), handled: true };
      case "End":
        return { open: true, value: pick(enabled[enabled.length - 1]), handled: true };
      case "Enter":
      case "Escape":
        return { open: false, value: state.value, handled: true };
      default:
        return { ...state, handled: false };
    }
  }
  switch (key) {
    case "ArrowDown":
    case "ArrowUp":
      return { open: true, value: state.value, handled: true };
    case "Home":
      return { open: true, value: pick(enabled[0]), handled: true };
    case "End":
      return { open: true, value: pick(enabled[enabled.length - 1]), handled: true };
    default:
      return { ...state, handled: false };
  }
}

/** Label shown on the button: the selected option, else the first, else "请选择". */
export function selectedLabel(options: readonly SelectOption[], value: string): string {
  if (options.length === 0) return "请选择";
  return (options.find((option) => option.value === value) ?? options[0]).label;
}
