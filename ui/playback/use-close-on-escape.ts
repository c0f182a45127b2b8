import { useEscapeLayer } from "../widgets";

/**
 * While active, Escape calls `close` and is used up, so the window-wide keys
 * (which close the immersive player or the queue) leave it alone: one Escape
 * closes only the topmost thing, this menu or a dialog opened over it.
 */
export function useCloseOnEscape(active: boolean, close: () => void): void {
  useEscapeLayer(active, close);
}
