/** Back and forward stacks as plain values. */
import type { PageId } from "./pages";

export interface History {
  page: PageId;
  back: PageId[];
  forward: PageId[];
}

export function startHistory(page: PageId): History {
  return { page, back: [], forward: [] };
}

export function navigate(history: History, target: PageId): History {
  if (target === history.page) return history;
  return { page: target, back: [...history.back, history.page], forward: [] };
}

export function goBack(history: History): History {
  if (history.back.length === 0) return history;
  const back = history.back.slice(0, -1);
  const page = history.back[history.back.length - 1];
  return { page, back, forward: [history.page, ...history.forward] };
}

export function goForward(history: History): History {
  if (history.forward.length === 0) return history;
  const [page, ...forward] = history.forward;
  return { page, back: [...history.back, history.page], forward };
}

/** Jumps to a page with no history entry and both stacks emptied. */
export function resetTo(page: PageId): History {
  return { page, back: [], forward: [] };
}
