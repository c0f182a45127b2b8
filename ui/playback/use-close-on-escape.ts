import { useEscapeLayer, useHideTooltips } from "../widgets";

/**
 * For a menu or pop-over while it is open: Escape calls `close` and is used
 * up, so the window-wide keys (which close the immersive player or the queue)
 * leave it alone, and no tooltip shows over it.
 */
export function useCloseOnEscape(active: boolean, close: () => void): void {
  useEscapeLayer(active, close);
  useHideTooltips(active);
}
