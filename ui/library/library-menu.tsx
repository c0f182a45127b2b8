import { useEffect, useRef, useState } from "react";
import { ChevronRight } from "lucide-react";
import { useHideTooltips } from "../widgets";

export interface MenuEntry {
  label: string;
  action(): void;
  /** Drawn as a destructive action. */
  danger?: boolean;
  /** Entries of a submenu that opens beside this one (pointing at it or clicking it); `action` is then unused. */
  submenu?: MenuEntry[];
}

function MenuItems({ entries, onClose }: { entries: MenuEntry[]; onClose(): void }) {
  const [open, setOpen] = useState<string | null>(null);
  return (
    <>
      {entries.map((entry, index) => (
        <li
          key={`${index}:${entry.label}`}
          className={entry.submenu ? "library-menu-parent" : undefined}
          onPointerEnter={() => setOpen(entry.submenu ? entry.label : null)}
        >
          <button
            type="button"
            role="menuitem"
            className={entry.danger ? "is-danger" : undefined}
            aria-haspopup={entry.submenu ? "menu" : undefined}
            aria-expanded={entry.submenu ? open === entry.label : undefined}
            onClick={() => {
              if (entry.submenu) {
                setOpen(entry.label);
                return;
              }
              onClose();
              entry.action();
            }}
            onKeyDown={(event) => {
              if (entry.submenu && event.key === "ArrowRight") {
                event.preventDefault();
                setOpen(entry.label);
              }
            }}
          >
            <span>{entry.label}</span>
            {entry.submenu && <ChevronRight size={14} aria-hidden="true" />}
          </button>
          {entry.submenu && open === entry.label && (
            <ul className="library-menu library-submenu" role="menu" aria-label={entry.label}>
              <MenuItems entries={entry.submenu} onClose={onClose} />
            </ul>
          )}
        </li>
      ))}
    </>
  );
}

/** A context menu at the pointer; a press anywhere outside closes it. */
export function LibraryMenu({ x, y, entries, onClose }: { x: number; y: number; entries: MenuEntry[]; onClose(): void }) {
  const ref = useRef<HTMLUListElement>(null);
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
      <MenuItems entries={entries} onClose={onClose} />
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
