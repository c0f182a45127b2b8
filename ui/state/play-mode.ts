export type PlayMode = "list_loop" | "single_loop" | "random" | "sequential";

export const PLAY_MODES: readonly { value: PlayMode; label: string }[] = [
  { value: "list_loop", label: "列表循环" },
  { value: "single_loop", label: "单曲循环" },
  { value: "random", label: "随机播放" },
  { value: "sequential", label: "顺序播放" },
];

export function isPlayMode(value: unknown): value is PlayMode {
  return PLAY_MODES.some((mode) => mode.value === value);
}

export function playModeLabel(mode: string): string {
  return PLAY_MODES.find((item) => item.value === mode)?.label ?? "列表循环";
}

function randomIndex(current: number, length: number, random: () => number): number {
  if (length === 1) return 0;
  let index = current;
  while (index === current) index = Math.floor(random() * length);
  return index;
}

/**
 * The index one step away from the current one in the mode, or null to stop.
 * `list_loop` wraps around, `sequential` stops at either end.
 */
function stepIndex(
  mode: PlayMode,
  current: number,
  length: number,
  step: 1 | -1,
  random: () => number,
): number | null {
  if (length === 0) return null;
  if (mode === "single_loop") return Math.max(0, current);
  if (mode === "random") return randomIndex(current, length, random);
  const target = current + step;
  if (target >= 0 && target < length) return target;
  if (mode === "sequential") return null;
  return step > 0 ? 0 : length - 1;
}

/** Index that follows the current one, or null to stop. */
export function nextIndex(mode: PlayMode, current: number, length: number, random = Math.random): number | null {
  return stepIndex(mode, current, length, 1, random);
}

/** Index that precedes the current one, or null to stop. */
export function previousIndex(mode: PlayMode, current: number, length: number, random = Math.random): number | null {
  return stepIndex(mode, current, length, -1, random);
}
