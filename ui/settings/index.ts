export { SkinsPage } from "./skins-page";
export { SettingsPage } from "./settings-page";
export { UserCenterPage } from "./user-center-page";
export type { UserCenterPageProps } from "./user-center-page";
export { UserApi, FeedbackApi } from "./user-api";
export type { UserMe, UserProfile } from "./user-api";
