import { useEffect, useRef } from "react";

/**
 * While active, Escape calls `close` and is used up, so the window-wide keys
 * (which close the immersive player or the queue) leave it alone: one Escape
 * closes only the topmost thing. Listens before the page does, so a menu
 * closes even when focus sits on a control that keeps its keys.
 */
export function useCloseOnEscape(active: boolean, close: () => void): void {
  const latest = useRef(close);
  latest.current = close;
  useEffect(() => {
    if (!active) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented) return;
      event.preventDefault();
      latest.current();
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, [active]);
}
