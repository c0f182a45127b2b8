/** Shell state: the page with its history, the notice line and the sidebar width. */
import { create } from "zustand";
import { goBack, goForward, navigate, resetTo, startHistory, type History } from "./history";
import { restorePage, storePage, type PageId } from "./pages";

export const SIDEBAR_COLLAPSED_KEY = "music.sidebarCollapsed";
export const NOTICE_MS = 4200;

export interface ShellState extends History {
  notice: string;
  sidebarCollapsed: boolean;
  onPageChange(page: PageId): void;
  onGoBack(): void;
  onGoForward(): void;
  /** Sets the page without a history entry and empties both stacks. */
  resetToPage(page: PageId): void;
  setNotice(text: string): void;
  dismissNotice(): void;
  setSidebarCollapsed(collapsed: boolean): void;
}

let noticeTimer: ReturnType<typeof setTimeout> | undefined;

function readCollapsed(): boolean {
  return localStorage.getItem(SIDEBAR_COLLAPSED_KEY) === "true";
}

function moveTo(history: History): Partial<ShellState> {
  storePage(history.page);
  return { page: history.page, back: history.back, forward: history.forward };
}

export const useShellStore = create<ShellState>((set, get) => ({
  ...startHistory(restorePage()),
  notice: "",
  sidebarCollapsed: readCollapsed(),
  onPageChange(page) {
    const next = navigate(get(), page);
    if (next !== get()) set(moveTo(next));
  },
  onGoBack() {
    const next = goBack(get());
    if (next !== get()) set(moveTo(next));
  },
  onGoForward() {
    const next = goForward(get());
    if (next !== get()) set(moveTo(next));
  },
  resetToPage(page) {
    set(moveTo(resetTo(page)));
  },
  setNotice(text) {
    clearTimeout(noticeTimer);
    noticeTimer = undefined;
    set({ notice: text });
    if (text) noticeTimer = setTimeout(() => set({ notice: "" }), NOTICE_MS);
  },
  dismissNotice() {
    clearTimeout(noticeTimer);
    noticeTimer = undefined;
    set({ notice: "" });
  },
  setSidebarCollapsed(collapsed) {
    localStorage.setItem(SIDEBAR_COLLAPSED_KEY, collapsed ? "true" : "false");
    set({ sidebarCollapsed: collapsed });
  },
}));

/** Start-up: restore the page and empty stacks, then write the restored values back. */
export function restoreShell(): void {
  const page = restorePage();
  useShellStore.setState({ ...startHistory(page), notice: "", sidebarCollapsed: readCollapsed() });
  storePage(page);
  localStorage.setItem(SIDEBAR_COLLAPSED_KEY, readCollapsed() ? "true" : "false");
}
