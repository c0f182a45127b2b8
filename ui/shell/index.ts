// Public surface of the shell: pages and navigation, navigation targets,
// space resets and the shared widgets.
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
export { ImageWithPlaceholder } from "./image-with-placeholder";
export type { ImageKind, ImageWithPlaceholderProps } from "./image-with-placeholder";
export { IconButton } from "./icon-button";
export type { IconButtonProps } from "./icon-button";
export { SelectBox } from "./select-box";
export type { SelectBoxProps, SelectOption } from "./select-box";
export { SETTINGS_TAB_EVENT, SETTINGS_TAB_KEY } from "./sidebar";

/** What every page receives from the shell. */
export interface PageProps {
  onPageChange(page: import("./pages").PageId): void;
}
