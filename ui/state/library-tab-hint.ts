export type LibraryTab = "songs" | "singers" | "albums";

let hint: LibraryTab | null = null;

/** The next time the library page opens, it starts on this tab. */
export function openLibraryTab(tab: LibraryTab): void {
  hint = tab;
}

/** The tab the page starts on: the hint if set, else the songs. */
export function initialLibraryTab(): LibraryTab {
  return hint ?? "songs";
}

/** The page has opened: the hint is used up. */
export function consumeLibraryTabHint(): void {
  hint = null;
}
