import { useEffect, useState } from "react";
import { DEFAULT_COVER_ACCENT, extractCoverAccent, type CoverAccent } from "./cover-accent";

/** The cover's colours while `enabled` and an address exists; the defaults otherwise and on any failure. */
export function useCoverAccent(address: string, enabled: boolean): CoverAccent {
  const [held, setHeld] = useState<{ address: string; accent: CoverAccent } | null>(null);
  useEffect(() => {
    if (!enabled || !address) return;
    let current = true;
    extractCoverAccent(address).then(
      (accent) => {
        if (current) setHeld({ address, accent });
      },
      () => {
        if (current) setHeld(null);
      },
    );
    return () => {
      current = false;
    };
  }, [address, enabled]);
  return enabled && held?.address === address ? held.accent : DEFAULT_COVER_ACCENT;
}
