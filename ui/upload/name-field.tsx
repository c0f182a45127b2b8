// A text field that offers matching names from the library while typing.
import { useRef, useState } from "react";
import { matchingNames } from "./format";

export interface NameFieldProps {
  value: string;
  names: readonly string[];
  placeholder?: string;
  label: string;
  disabled?: boolean;
  onChange(value: string): void;
}

export function NameField({ value, names, placeholder, label, disabled, onChange }: NameFieldProps) {
  const [open, setOpen] = useState(false);
  const closing = useRef(0);
  const offered = open ? matchingNames(names, value) : [];
  return (
    <div className="upload-name-field">
      <input
        className="input"
        value={value}
        placeholder={placeholder}
        aria-label={label}
        disabled={disabled}
        onFocus={() => {
          window.clearTimeout(closing.current);
          setOpen(true);
        }}
        onBlur={() => {
          closing.current = window.setTimeout(() => setOpen(false), 120);
        }}
        onChange={(event) => {
          onChange(event.target.value);
          setOpen(true);
        }}
      />
      {offered.length > 0 && (
        <ul className="upload-suggestions" role="listbox">
          {offered.map((name) => (
            <li key={name}>
              <button
                type="button"
                role="option"
                aria-selected={false}
                onMouseDown={(event) => event.preventDefault()}
                onClick={() => {
                  onChange(name);
                  setOpen(false);
                }}
              >
                {name}
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
