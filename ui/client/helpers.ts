/** Small helpers shared by every folder of the UI. */

/** Seconds as "mm:ss" (minutes at least two digits); "--:--" when unknown. */
export function formatDuration(seconds: number | null | undefined): string {
  if (typeof seconds !== "number" || !Number.isFinite(seconds) || seconds <= 0) return "--:--";
  const whole = Math.floor(seconds);
  const minutes = Math.floor(whole / 60);
  const rest = whole % 60;
  return `${String(minutes).padStart(2, "0")}:${String(rest).padStart(2, "0")}`;
}

/** Runs `step` over `items` with at most `limit` steps in flight; results keep input order. */
export async function runPool<T, R>(
  items: readonly T[],
  limit: number,
  step: (item: T, index: number) => Promise<R>,
): Promise<R[]> {
  const results = new Array<R>(items.length);
  let next = 0;
  const width = Math.max(1, Math.min(Math.floor(limit) || 1, items.length));
  async function worker(): Promise<void> {
    while (next < items.length) {
      const index = next;
      next += 1;
      results[index] = await step(items[index], index);
    }
  }
  await Promise.all(Array.from({ length: items.length === 0 ? 0 : width }, () => worker()));
  return results;
}

/** Trimmed, case-insensitive equality of two names. */
export function sameName(a: string | null | undefined, b: string | null | undefined): boolean {
  return (a ?? "").trim().toLowerCase() === (b ?? "").trim().toLowerCase();
}
