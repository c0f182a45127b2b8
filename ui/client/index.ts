// Public surface of the service client: records, the HTTP client, error
// texts, catalogue call sets, query-cache helpers and shared helpers.
export type {
  Album,
  EnumItem,
  FavoriteStatus,
  GlobalSearchResult,
  LyricContextLine,
  LyricMatch,
  Page,
  Playlist,
  ReindexResult,
  Report,
  ReportReason,
  ReportReasonOption,
  ReportTargetType,
  Singer,
  Song,
} from "./records";
export { REPORT_REASONS } from "./records";
export {
  ApiClient,
  AUTH_EXPIRED_EVENT,
  DEFAULT_BASE_URL,
  SPACE_ACCESS_LOST_EVENT,
  SPACE_ROLE_STALE_EVENT,
  buildRequestUrl,
  checkServer,
  fetchBinary,
  getAccessToken,
  getBaseUrl,
  normalizeBaseUrl,
  setAccessToken,
  setBaseUrl,
} from "./http";
export type { BinaryResult, JsonBody, QueryRecord, ServerCheck, SpaceEventDetail } from "./http";
export { describeError } from "./describe-error";
export {
  AlbumApi,
  EnumApi,
  FavoriteApi,
  PlaylistApi,
  ReportApi,
  SearchApi,
  SingerApi,
  SongApi,
  albumCover,
  compactBody,
  playlistCover,
  serviceUrl,
  singerAvatar,
  songCover,
} from "./catalog-api";
export type { AlbumBody, AlbumFilters, SingerBody, SingerFilters, SongListParams, SongUpdate } from "./catalog-api";
export { areaKey, createQueryClient, invalidateByPrefix, queryKeys, removeByPrefix, retryDelay } from "./query";
export type { QueryArea } from "./query";
export { formatDuration, runPool, sameName } from "./helpers";
export { AuthApi, isValidPhone } from "./auth-api";
export type { AuthResult, CaptchaResult, CaptchaScene, LoginRequest, LoginType, RegisterRequest } from "./auth-api";
export { SessionStore, useSessionStore, setBeforeLogout } from "./session-store";
export type { SessionState } from "./session-store";
export {
  forgetAccountInList,
  forgetRememberedAccount,
  loadRememberedAccounts,
  rememberAccount,
  saveRememberedAccounts,
  updateRememberedPassword,
} from "./remembered-accounts";
export type { RememberedAccount } from "./remembered-accounts";
