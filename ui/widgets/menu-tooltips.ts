import { useEffect } from "react";

/** Where an element's tooltip waits while a menu is open. */
const STASH = "data-title-under-menu";

let openMenus = 0;
let observer: MutationObserver | null = null;

function stash(element: Element): void {
  const title = element.getAttribute("title");
  if (title === null) return;
  element.setAttribute(STASH, title);
  element.removeAttribute("title");
}

function stashWithin(root: ParentNode): void {
  if (root instanceof Element) stash(root);
  for (const element of root.querySelectorAll("[title]")) stash(element);
}

function hideTooltips(): void {
  stashWithin(document.body);
  // Rows and buttons drawn while the menu is open get no tooltip either.
  observer = new MutationObserver((records) => {
    for (const record of records) {
      if (record.type === "attributes" && record.target instanceof Element) stash(record.target);
      for (const node of record.addedNodes) if (node instanceof Element) stashWithin(node);
    }
  });
  observer.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["title"] });
}

function showTooltips(): void {
  observer?.disconnect();
  observer = null;
  for (const element of document.querySelectorAll(`[${STASH}]`)) {
    const title = element.getAttribute(STASH);
    element.removeAttribute(STASH);
    if (title !== null && !element.hasAttribute("title")) element.setAttribute("title", title);
  }
}

/**
 * While a menu is open no tooltip shows anywhere, so none sits over the
 * menu's first items; the titles come back when the last menu closes.
 */
export function useHideTooltips(open: boolean): void {
  useEffect(() => {
    if (!open) return;
    if (openMenus++ === 0) hideTooltips();
    return () => {
      if (--openMenus === 0) showTooltips();
    };
  }, [open]);
}
