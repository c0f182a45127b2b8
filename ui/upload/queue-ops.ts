// Pure changes of queued items: re-planning after an edit, the bulk skips
// and the keep-a-duplicate rule.
import { editStatus, findExistingSong, findAlbum, findSinger, planUploadItem, REASON_CREATE, REASON_REUSE, type LibrarySnapshot } from "./plan";
import type { UploadItem } from "./upload-types";

export const REASON_USER_SKIP = "用户批量跳过";
export const REASON_KEEP_DUPLICATE = "用户选择保留同名版本";
export const REASON_RUN_DUPLICATE = "正式上传前发现当前空间已有同名歌曲，默认跳过";

/** Applies a new plan after title, singer or album changed. */
export function replanItem(item: UploadItem, snapshot: LibrarySnapshot): UploadItem {
  const plan = planUploadItem(item.title, item.singer, item.album, editStatus(item), snapshot);
  return { ...item, status: plan.status, action: plan.action, actionReason: plan.reason };
}

/** Title, singer or album of one item changed. */
export function editItem(
  item: UploadItem,
  field: "title" | "singer" | "album",
  value: string,
  snapshot: LibrarySnapshot,
): UploadItem {
  const edited: UploadItem = { ...item, [field]: value, precheck: undefined, allowDuplicate: false, uploadError: undefined };
  return replanItem(edited, snapshot);
}

export function skipItem(item: UploadItem, reason?: string): UploadItem {
  return {
    ...item,
    action: "skip",
    status: "skipped",
    precheck: undefined,
    allowDuplicate: false,
    actionReason: reason ?? item.actionReason,
  };
}

/** The reason says that the space already holds a song of that name. */
export function isExistingReason(reason: string): boolean {
  return reason.startsWith("当前空间已存在同名歌曲") || reason === REASON_RUN_DUPLICATE;
}

export function keepDuplicate(item: UploadItem, snapshot: LibrarySnapshot): UploadItem {
  const singer = findSinger(item.singer, snapshot);
  const albumKnown = item.album.trim() === "" || (singer !== undefined && findAlbum(item.album, singer, snapshot) !== undefined);
  return {
    ...item,
    action: singer && albumKnown ? "reuse" : "create",
    status: editStatus(item),
    actionReason: REASON_KEEP_DUPLICATE,
    allowDuplicate: true,
    precheck: undefined,
  };
}

/**
 * An item once the space's answers about its names arrived: only a plan
 * that now finds the song (a duplicate) or the singer and album (reuse
 * instead of creation) changes it, keeping any other reason beside.
 */
export function withSpaceAnswers(item: UploadItem, snapshot: LibrarySnapshot): UploadItem {
  if (item.status === "uploaded" || item.status === "uploading" || item.allowDuplicate) return item;
  if (item.action === "skip" || item.action === "conflict") return item;
  const plan = planUploadItem(item.title, item.singer, item.album, editStatus(item), snapshot);
  const own = item.actionReason === REASON_CREATE || item.actionReason === REASON_REUSE ? "" : item.actionReason;
  if (plan.action === "skip") {
    return { ...item, status: plan.status, action: plan.action, actionReason: own ? `${plan.reason}；${own}` : plan.reason, precheck: undefined };
  }
  if (plan.action === "reuse" && item.action === "create") return { ...item, action: plan.action, actionReason: own || plan.reason };
  return item;
}

/** Re-plan with fresh library data; uploaded, uploading and user-skipped items stay. */
export function replanFresh(item: UploadItem, snapshot: LibrarySnapshot): UploadItem {
  if (item.status === "uploaded" || item.status === "uploading" || item.actionReason === REASON_USER_SKIP) return item;
  let next = replanItem({ ...item, precheck: undefined, uploadError: undefined }, snapshot);
  if (item.allowDuplicate && next.action === "skip") {
    next = { ...next, action: "create", status: "ready", actionReason: REASON_KEEP_DUPLICATE };
  }
  return next;
}

/** The run's own duplicate re-check against the songs read just now. */
export function duplicateAtRun(item: UploadItem, snapshot: LibrarySnapshot): boolean {
  if (item.allowDuplicate) return false;
  if (item.title.trim() === "" || item.singer.trim() === "") return false;
  return findExistingSong(item.title, item.singer, item.album, snapshot) !== undefined;
}

export function isCandidate(item: UploadItem): boolean {
  return (
    (item.status === "ready" || item.status === "failed") &&
    item.action !== "skip" &&
    item.title.trim() !== "" &&
    item.singer.trim() !== ""
  );
}

export function readyCount(items: readonly UploadItem[]): number {
  return items.filter((item) => item.status === "ready" || item.status === "failed").length;
}
