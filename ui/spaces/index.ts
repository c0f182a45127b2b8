// Public surface of team spaces: records, calls, roles and the current space.
export type {
  ActivityQuery,
  Space,
  SpaceActivity,
  SpaceInvitation,
  SpaceMember,
  SpaceRole,
  SpaceStats,
  SpaceSwitchResult,
} from "./space-records";
export { SpaceApi, StatsApi } from "./space-api";
export {
  GIGABYTE,
  canEditLibrary,
  gigabyteInputValue,
  gigabytesToBytes,
  roleDescription,
  roleLabel,
  shortRoleLabel,
} from "./roles";
export { SpaceStore, onSpaceChange, useSpaceStore, useCurrentSpaceId } from "./space-store";
export type { AuthSpace, SpaceChange, SpaceState } from "./space-store";
export { SpaceDetailStore, useSpaceDetailStore } from "./space-detail-store";
export { SpacesPage } from "./spaces-page";
export type { SpacesPageProps } from "./spaces-page";
export { SpaceDetailPage } from "./space-detail-page";
export type { SpaceDetailPageProps } from "./space-detail-page";
export { copyText } from "./clipboard";
