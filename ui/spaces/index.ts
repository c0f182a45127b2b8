// Public surface of team spaces: records, calls, roles and the current space.
export { SpacesPage } from "./spaces-page";
export type { SpacesPageProps } from "./spaces-page";
export { SpaceDetailPage } from "./space-detail-page";
export type { SpaceDetailPageProps } from "./space-detail-page";
export { copyText } from "./clipboard";
export { SpaceSwitcher } from "./space-switcher";
