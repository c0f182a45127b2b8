import { ListEnd, Repeat, Repeat1, Shuffle } from "lucide-react";
import type { PlayMode } from "../state";

const ICONS = { list_loop: Repeat, single_loop: Repeat1, random: Shuffle, sequential: ListEnd } as const;

export function PlayModeIcon({ mode, size = 18 }: { mode: PlayMode | string; size?: number }) {
  const Icon = ICONS[mode as PlayMode] ?? Repeat;
  return <Icon size={size} aria-hidden="true" />;
}
