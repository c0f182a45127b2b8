import { useEffect, useRef } from "react";

interface Layer {
  /** When the layer opened, in render order: a dialog rendered inside another opens after it. */
  order: number;
  close(): void;
  busy(): boolean;
}

/** Open dialogs, menus and pop-overs that Escape closes. */
const layers = new Set<Layer>();
let openings = 0;

function topmost(): Layer | undefined {
  let top: Layer | undefined;
  for (const layer of layers) if (!top || layer.order > top.order) top = layer;
  return top;
}

function onKeyDown(event: KeyboardEvent): void {
  if (event.key !== "Escape" || event.defaultPrevented) return;
  const top = topmost();
  if (!top) return;
  // Used up either way: a busy dialog keeps the key from the layers under it.
  event.preventDefault();
  if (!top.busy()) top.close();
}

/**
 * While active, this layer is among the things Escape closes: one Escape
 * calls the `close` of the layer opened last, unless it is busy (saving), and
 * is used up, so the window-wide keys and the layers under it leave it alone.
 */
export function useEscapeLayer(active: boolean, close: () => void, busy = false): void {
  const latest = useRef({ close, busy });
  latest.current = { close, busy };
  // Numbered while rendering, so a parent and the dialog inside it, shown in
  // one go, still open in that order (their effects run child first).
  const openedAt = useRef<number | null>(null);
  if (!active) openedAt.current = null;
  else if (openedAt.current === null) openedAt.current = ++openings;
  useEffect(() => {
    if (!active) return;
    const layer: Layer = {
      order: openedAt.current ?? ++openings,
      close: () => latest.current.close(),
      busy: () => latest.current.busy,
    };
    if (layers.size === 0) window.addEventListener("keydown", onKeyDown, true);
    layers.add(layer);
    return () => {
      layers.delete(layer);
      if (layers.size === 0) window.removeEventListener("keydown", onKeyDown, true);
    };
  }, [active]);
}
