import { useEffect } from "react";
import { useHideTooltips, useMenuFocus } from "../widgets";

export interface MenuEntry {
  label: string;
  action(): void;
  /** Drawn as a destructive action. */
  danger?: boolean;
}

/** A context menu at the pointer; a press anywhere outside closes it. */
export function LibraryMenu({ x, y, entries, onClose }: { x: number; y: number; entries: MenuEntry[]; onClose(): void }) {
  const ref = useMenuFocus<HTMLUListElement>();
  useHideTooltips(true);
  useEffect(() => {
    const onPointerDown = (event: PointerEvent) => {
      if (event.target instanceof Node && ref.current?.contains(event.target)) return;
      onClose();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      // Used here: the playback keys leave a consumed Escape alone.
      event.preventDefault();
      onClose();
    };
    document.addEventListener("pointerdown", onPointerDown);
    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("pointerdown", onPointerDown);
      document.removeEventListener("keydown", onKeyDown);
    };
  }, [onClose]);

  return (
    <ul className="library-menu" role="menu" ref={ref} style={{ left: x, top: y }}>
      {entries.map((entry) => (
        <li key={entry.label} role="none">
          <button
            type="button"
            role="menuitem"
            className={entry.danger ? "is-danger" : undefined}
            onClick={() => {
              onClose();
              entry.action();
            }}
          >
            {entry.label}
          </button>
        </li>
      ))}
    </ul>
  );
}

/** The report and editing entries of a menu: "举报" for everyone, the rest for editors. */
export function editingEntries(
  canEdit: boolean,
  report: () => void,
  edits: { label: string; action(): void }[],
): MenuEntry[] {
  return [{ label: "举报", action: report }, ...(canEdit ? edits : [])];
}
