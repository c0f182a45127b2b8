// Public surface of the service client: records, the HTTP client, error
// texts, catalogue call sets, query-cache helpers and shared helpers.
// `http.ts` and `remembered-accounts.ts` export only what other folders may
// use, so they are re-exported whole.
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
export * from "./http";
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
export {
  PERSISTED_AREAS,
  QUERY_CACHE_VERSION,
  createQueryPersistence,
  persistKey,
} from "./query-persistence";
export type { PersistScope, QueryPersistence } from "./query-persistence";
export { checkServiceNow, installReachabilityWatch, isOutage, useServiceReachability } from "./service-reachability";
export type { ReachabilityState } from "./service-reachability";
export { formatDuration, runPool, sameName } from "./helpers";
export { AuthApi, isValidPhone } from "./auth-api";
export type { AuthResult, CaptchaResult, CaptchaScene, LoginRequest, LoginType, RegisterRequest } from "./auth-api";
export { SessionStore, useSessionStore, setAuthSpaceApplier, setBeforeLogout } from "./session-store";
export type { SessionState } from "./session-store";
export * from "./remembered-accounts";
export { SignInPage } from "./sign-in-page";
