/** Page identifiers of the main application, their sign-in rule and lit sidebar entry. */

export const PAGE_IDS = [
  "library",
  "library-singer-detail",
  "library-album-detail",
  "upload",
  "my-music",
  "playlist-detail",
  "search-results",
  "local-downloads",
  "spaces",
  "space-detail",
  "user-center",
  "skins",
  "settings",
] as const;

export type PageId = (typeof PAGE_IDS)[number];
export type SidebarEntry = "library" | "my-music" | "local-downloads" | "upload" | "skins" | "settings";

export const CURRENT_PAGE_KEY = "music.currentPage";
export const DEFAULT_PAGE: PageId = "library";

const PUBLIC_PAGES: ReadonlySet<PageId> = new Set<PageId>(["local-downloads", "skins", "settings"]);

const LIT_ENTRY: Record<PageId, SidebarEntry | null> = {
  library: "library",
  "library-singer-detail": "library",
  "library-album-detail": "library",
  upload: "upload",
  "my-music": "my-music",
  "playlist-detail": "my-music",
  "search-results": null,
  "local-downloads": "local-downloads",
  spaces: null,
  "space-detail": null,
  "user-center": null,
  skins: "skins",
  settings: "settings",
};

export function isPageId(value: unknown): value is PageId {
  return typeof value === "string" && (PAGE_IDS as readonly string[]).includes(value);
}

export function needsSignIn(page: PageId): boolean {
  return !PUBLIC_PAGES.has(page);
}

export function litSidebarEntry(page: PageId): SidebarEntry | null {
  return LIT_ENTRY[page] ?? null;
}

export function restorePage(): PageId {
  let stored: string | null = null;
  try {
    stored = localStorage.getItem(CURRENT_PAGE_KEY);
  } catch {
    stored = null;
  }
  return isPageId(stored) ? stored : DEFAULT_PAGE;
}

export function storePage(page: PageId): void {
  try {
    localStorage.setItem(CURRENT_PAGE_KEY, page);
  } catch {
    // ignored: the page still changes
  }
}
