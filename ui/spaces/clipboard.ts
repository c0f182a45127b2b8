/**
 * Copies text to the system clipboard. The asynchronous clipboard exists only
 * in secure contexts (the desktop host's app scheme is registered as secure;
 * a browser preview served over plain HTTP from another machine is not), and
 * a web view may still refuse it; then a selected text area and the copy
 * command do the work, which both WebKitGTK and Chromium allow during a press.
 */
export async function copyText(text: string): Promise<void> {
  const clipboard = typeof navigator !== "undefined" ? navigator.clipboard : undefined;
  if (clipboard && typeof clipboard.writeText === "function" && window.isSecureContext) {
    try {
      await clipboard.writeText(text);
      return;
    } catch {
      // refused: try the copy command below
    }
  }
  if (!copyWithCommand(text)) throw new Error("复制失败");
}

/** The copy command on a selected, invisible text area; false when the view refuses. */
export function copyWithCommand(text: string): boolean {
  const area = document.createElement("textarea");
  area.value = text;
  area.setAttribute("readonly", "");
  area.style.position = "fixed";
  area.style.top = "0";
  area.style.left = "0";
  area.style.opacity = "0";
  const focused = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  document.body.appendChild(area);
  try {
    area.select();
    area.setSelectionRange(0, text.length);
    return typeof document.execCommand === "function" && document.execCommand("copy");
  } catch {
    return false;
  } finally {
    area.remove();
    focused?.focus();
  }
}
