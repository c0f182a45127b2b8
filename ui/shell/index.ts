// Public surface of the shell: the sidebar, the top bar, the placeholder
// page and the reactions to session and space events.
import type { PageId } from "../state";

export { OfflineSaveNotice } from "./offline-save-notice";
export { OutageNotice } from "./outage-notice";
export { PlaceholderPage } from "./placeholder-page";
export { installSessionReactions } from "./session-reactions";
export { Sidebar } from "./sidebar";
export { TopBar } from "./top-bar";

/** What every page receives from the shell. */
export interface PageProps {
  onPageChange(page: PageId): void;
}
