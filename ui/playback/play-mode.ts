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

/** Index that follows the current one, or null to stop. */
export function nextIndex(
  mode: PlayMode,
  current: number,
  length: number,
  random: () => number = Math.random,
): number | null {
  if (length === 0) return null;
  switch (mode) {
    case "single_loop":
      return current < 0 ? 0 : current;
    case "random":
      return randomIndex(current, length, random);
    case "sequential":
      return current + 1 < length ? current + 1 : null;
    default:
      return current + 1 < length ? current + 1 : 0;
  }
}

/** Index that precedes the current one, or null to stop. */
export function previousIndex(
  mode: PlayMode,
  current: number,
  length: number,
  random: () => number = Math.random,
): number | null {
  if (length === 0) return null;
  switch (mode) {
    case "single_loop":
      return current < 0 ? 0 : current;
    case "random":
      return randomIndex(current, length, random);
    case "sequential":
      return current > 0 ? current - 1 : null;
    default:
      return current > 0 ? current - 1 : length - 1;
  }
}
