// Records of the upload queue: the queued item, its statuses and actions,
// the capacity answer and the run's counters.

export type UploadStatus = "ready" | "conflict" | "skipped" | "uploading" | "uploaded" | "failed" | "needs-review";
export type UploadAction = "create" | "reuse" | "skip" | "conflict";
export type UploadSource = "songs" | "package";

export interface UploadPrecheck {
  allowed: boolean;
  message: string;
  storageUsedFormatted: string;
  storageLimitFormatted: string;
  remainingFormatted: string;
}

export interface EmbeddedArtwork {
  bytes: Uint8Array;
  mimeType: string;
  fileName: string;
}

export interface UploadItem {
  id: string;
  filePath: string;
  fileName: string;
  fileSize: number;
  modifiedAt: number;
  fileFormat: string;
  title: string;
  singer: string;
  album: string;
  duration?: number;
  lyricPath: string;
  lyricBytes?: Uint8Array;
  /** The lyric came from the audio file's own tags, not from a file on disk. */
  lyricEmbedded?: boolean;
  embeddedArtwork?: EmbeddedArtwork;
  source: UploadSource;
  status: UploadStatus | string;
  action: UploadAction | string;
  actionReason: string;
  allowDuplicate: boolean;
  precheck?: UploadPrecheck;
  uploadError?: string;
  /** Browser preview only: the picked file itself; never saved. */
  browserFile?: File;
}

export interface UploadProgress {
  total: number;
  completed: number;
  success: number;
  failed: number;
}

export const EMPTY_PROGRESS: UploadProgress = { total: 0, completed: 0, success: 0, failed: 0 };

export interface UploadPlan {
  action: UploadAction;
  status: UploadStatus | string;
  reason: string;
}

/** The label of a status; `ready` depends on the last capacity answer. */
export function statusLabel(item: Pick<UploadItem, "status" | "precheck">): string {
  switch (item.status) {
    case "ready":
      if (!item.precheck) return "待上传";
      return item.precheck.allowed ? "可上传" : "需处理";
    case "conflict":
      return "待处理";
    case "skipped":
      return "已跳过";
    case "uploading":
      return "上传中";
    case "uploaded":
      return "已上传";
    case "failed":
      return "上传失败";
    default:
      return "待补信息";
  }
}

export function actionLabel(action: string): string {
  if (action === "reuse") return "复用已有";
  if (action === "skip") return "跳过";
  // The plan marks only an item lacking its title or singer this way.
  if (action === "conflict") return "信息不全";
  return "新建";
}

/** Both title and singer are present after trimming. */
export function hasTitleAndSinger(item: { title: string; singer: string }): boolean {
  return item.title.trim() !== "" && item.singer.trim() !== "";
}

/** A file whose tags and duration the queue reads. */
export interface TagSource {
  filePath: string;
  fileName: string;
  fileSize: number;
  modifiedAt: number;
  fileFormat: string;
  browserFile?: File;
}
