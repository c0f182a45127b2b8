import { useEffect, useRef, type RefObject } from "react";

/** While active, a pointer press outside every given element calls `close`. */
export function useCloseOnOutsidePress(
  active: boolean,
  refs: readonly RefObject<HTMLElement | null>[],
  close: () => void,
): void {
  const latest = useRef({ refs, close });
  latest.current = { refs, close };
  useEffect(() => {
    if (!active) return;
    const onPointerDown = (event: PointerEvent) => {
      const target = event.target;
      if (!(target instanceof Node)) return;
      if (latest.current.refs.some((ref) => ref.current?.contains(target))) return;
      latest.current.close();
    };
    document.addEventListener("pointerdown", onPointerDown);
    return () => document.removeEventListener("pointerdown", onPointerDown);
  }, [active]);
}
