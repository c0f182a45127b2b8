export type { HostEvent, HostEventHandler, CloseRequest } from "./bridge-types";
export { isDesktop, invoke, PREVIEW_TEXT } from "./invoke";
export { convertFileSrc, fileHeadsAddress } from "./file-src";
export { toBytes, fromBytes } from "./bytes";
export * from "./commands";
export type { Monitor, PhysicalPosition, PhysicalSize, Position, Size, Unit, UnlistenFn, WindowOptions } from "./window";
export {
  HostWindow,
  availableMonitors,
  createWindow,
  currentMonitor,
  currentWindow,
  cursorPosition,
  emit,
  emitTo,
  getAllWindows,
  getWindow,
  listen,
  logicalPosition,
  logicalSize,
  monitorFromPoint,
  onCloseRequested,
  onFocusChanged,
  physicalPosition,
  physicalSize,
  primaryMonitor,
  supportsMultipleWindows,
} from "./window";
export { onMediaControl, updateMediaControls } from "./media-controls";
export { claimFileDrops, FILES_DROPPED_EVENT, setDefaultFileDrop } from "./drops";
export type { FileDropHandler } from "./drops";
export type { MediaControlAction, MediaControlRequest, MediaControlsState } from "./media-controls";
export { readLocalFileBlob } from "./file-blob";
export type { LocalFileBlob } from "./file-blob";
export { uploadLocalSong } from "./upload-local";
export type { LocalUploadAnswer, LocalUploadFile, LocalUploadPart, LocalUploadRequest } from "./upload-local";
export { workerJobs, type WorkerJobs } from "./worker-jobs";
export { flushBeforeQuit, onBeforeQuit } from "./quit";
export {
  audioCacheInfo,
  clearAudioCache,
  cloudStreamStatus,
  offlineSongs,
  openCloudStream,
  removeOfflineSongs,
  saveOfflineSong,
} from "./cloud-stream";
export type {
  AudioCacheInfo,
  CloudStreamOpening,
  CloudStreamRequest,
  OfflineSongEntry,
  OfflineSongList,
  OfflineSongRequest,
  OfflineSongSaving,
} from "./cloud-stream";
