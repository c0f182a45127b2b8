// Keyboard focus for the layers that open over a page: dialogs keep Tab
// inside and hand focus back to what opened them; menus move between their
// items with the arrow keys; tab rows move between their tabs.
import { useEffect, useRef, type KeyboardEvent as ReactKeyboardEvent, type RefObject } from "react";
import { createFocusTrap } from "focus-trap";

/**
 * A modal dialog's focus: on opening it moves into the dialog (its first
 * field or button, or the dialog itself), Tab and Shift+Tab stay inside, and
 * on closing it goes back to the element that had it before. Presses outside
 * stay allowed (the backdrop closes the dialog itself).
 */
export function useDialogFocus<T extends HTMLElement>(): RefObject<T | null> {
  const ref = useRef<T>(null);
  useEffect(() => {
    const element = ref.current;
    if (!element) return;
    if (!element.hasAttribute("tabindex")) element.tabIndex = -1;
    const trap = createFocusTrap(element, {
      escapeDeactivates: false,
      allowOutsideClick: true,
      fallbackFocus: element,
      // Focus already inside (a field with autoFocus) stays where it is.
      initialFocus: () => (element.contains(document.activeElement) ? (document.activeElement as HTMLElement) : undefined),
      returnFocusOnDeactivate: true,
      tabbableOptions: { displayCheck: "none" },
    });
    trap.activate();
    return () => {
      trap.deactivate();
    };
  }, []);
  return ref;
}

const MENU_ITEMS = '[role="menuitem"]:not(:disabled), [role="menuitemradio"]:not(:disabled), [role="menuitemcheckbox"]:not(:disabled)';

function moveAmong(items: HTMLElement[], current: Element | null, key: string): HTMLElement | undefined {
  if (items.length === 0) return undefined;
  const index = items.findIndex((item) => item === current);
  if (key === "Home") return items[0];
  if (key === "End") return items[items.length - 1];
  const forward = key === "ArrowDown" || key === "ArrowRight";
  if (index < 0) return forward ? items[0] : items[items.length - 1];
  return items[(index + (forward ? 1 : -1) + items.length) % items.length];
}

/**
 * A menu's keys: on opening, focus goes to its checked item or its first
 * one; ↑/↓ (and Home/End) move between the items, wrapping around; on
 * closing, focus goes back to where it was if it would otherwise be lost.
 * `open` says whether the menu is shown, for a component that outlives it.
 */
export function useMenuFocus<T extends HTMLElement>(open = true): RefObject<T | null> {
  const ref = useRef<T>(null);
  useEffect(() => {
    const menu = ref.current;
    if (!open || !menu) return;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const items = () => Array.from(menu.querySelectorAll<HTMLElement>(MENU_ITEMS));
    const first = menu.querySelector<HTMLElement>('[aria-checked="true"]') ?? items()[0];
    first?.focus();
    const onKeyDown = (event: KeyboardEvent) => {
      if (!["ArrowDown", "ArrowUp", "Home", "End"].includes(event.key)) return;
      const next = moveAmong(items(), document.activeElement, event.key);
      if (!next) return;
      event.preventDefault();
      event.stopPropagation();
      next.focus();
    };
    menu.addEventListener("keydown", onKeyDown);
    return () => {
      menu.removeEventListener("keydown", onKeyDown);
      const lost = !document.activeElement || document.activeElement === document.body || menu.contains(document.activeElement);
      if (lost && opener?.isConnected) opener.focus();
    };
  }, [open]);
  return ref;
}

/**
 * The keys of a row of tabs (put on the element with role "tablist"): ←/→ or ↑/↓
 * (and Home/End) move to the neighbouring tab and select it.
 */
export function onTabListKeyDown(event: ReactKeyboardEvent<HTMLElement>): void {
  if (!["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "Home", "End"].includes(event.key)) return;
  const tabs = Array.from(event.currentTarget.querySelectorAll<HTMLElement>('[role="tab"]:not(:disabled)'));
  const next = moveAmong(tabs, document.activeElement, event.key);
  if (!next) return;
  event.preventDefault();
  next.focus();
  next.click();
}
