// Public surface of upload and import: the page, the queue store and the planning rules.
export { UploadPage } from "./upload-page";
export type { UploadPageProps } from "./upload-page";
export { UploadStore, useUploadStore } from "./upload-store";
export type { UploadState, UploadFilter, UploadEntry, CompletedUpload } from "./upload-store";
export { planUploadItem, sameName } from "./plan";
export type { LibrarySnapshot } from "./plan";
export type { UploadItem, UploadPrecheck, UploadProgress } from "./upload-types";
