import { forwardRef, type ButtonHTMLAttributes } from "react";

export interface IconButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "title" | "aria-label"> {
  /** The button's title, also its accessible name. */
  label: string;
  /** For toggles: marked `is-active` and pressed while true. */
  active?: boolean;
}

/** A button that shows only a glyph and names itself by its title; shared by every folder. */
export const IconButton = forwardRef<HTMLButtonElement, IconButtonProps>(function IconButton(
  { label, active, className = "icon-button", children, ...rest },
  ref,
) {
  return (
    <button
      ref={ref}
      type="button"
      className={active ? `${className} is-active` : className}
      title={label}
      aria-label={label}
      aria-pressed={active}
      {...rest}
    >
      {children}
    </button>
  );
});
