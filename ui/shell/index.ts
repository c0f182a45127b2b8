// Public surface of the shell: pages and navigation, navigation targets,
// space resets.
export { PAGE_IDS, isPageId, litSidebarEntry, needsSignIn } from "./pages";
export type { PageId, SidebarEntry } from "./pages";
export { useShellStore } from "./shell-store";
export {
  DetailStore,
  PlaylistDetailStore,
  SearchKeywordStore,
  useDetailStore,
  usePlaylistDetailStore,
  useSearchKeywordStore,
} from "./navigation-stores";
export { resetSpaceQueries, resetSpaceViews } from "./space-reset";
export { SETTINGS_TAB_EVENT, SETTINGS_TAB_KEY } from "./sidebar";

/** What every page receives from the shell. */
export interface PageProps {
  onPageChange(page: import("./pages").PageId): void;
}
