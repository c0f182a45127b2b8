import { useEffect, useState } from "react";
import { useAppearanceStore } from "../state";

const QUERY = "(prefers-reduced-motion: reduce)";

function systemAsks(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia(QUERY).matches;
}

/** True when the app's own setting or the system asks for less motion. */
export function useReducedMotion(): boolean {
  const setting = useAppearanceStore((s) => s.immersiveReducedMotion);
  const [system, setSystem] = useState(systemAsks);
  useEffect(() => {
    if (typeof window.matchMedia !== "function") return;
    const list = window.matchMedia(QUERY);
    const onChange = () => setSystem(list.matches);
    list.addEventListener?.("change", onChange);
    return () => list.removeEventListener?.("change", onChange);
  }, []);
  return setting || system;
}
