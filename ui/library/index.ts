export { LibraryPage } from "./library-page";
export type { LibraryPageProps } from "./library-page";
export { openLibraryTab } from "./library-tab-hint";
export type { LibraryTab } from "./library-tab-hint";
export { SearchResultsPage } from "./search-results-page";
export type { SearchResultsPageProps } from "./search-results-page";
export { stripMarkup } from "./highlight";
