// The saved queue of one space: `music.uploadQueue.{spaceId}`.
import type { UploadItem } from "./upload-types";

export const queueKey = (spaceId: number) => `music.uploadQueue.${spaceId}`;

export interface SavedQueue {
  items: UploadItem[];
  workspaceDirectory?: string;
}

/** Items without an in-memory file, stripped of what lives only in memory; `uploading` saved as `ready`. */
export function serializeQueue(items: readonly UploadItem[], workspaceDirectory: string): string {
  const saved = items
    .filter((item) => !item.browserFile)
    .map((item) => {
      const { lyricBytes: _l, embeddedArtwork: _a, precheck: _p, browserFile: _f, ...rest } = item;
      return rest.status === "uploading" ? { ...rest, status: "ready" } : rest;
    });
  const value: SavedQueue = { items: saved };
  if (workspaceDirectory) value.workspaceDirectory = workspaceDirectory;
  return JSON.stringify(value);
}

function isItem(value: unknown): value is UploadItem {
  if (value === null || typeof value !== "object") return false;
  const item = value as Record<string, unknown>;
  return typeof item.id === "string" && typeof item.filePath === "string";
}

const text = (value: unknown) => (typeof value === "string" ? value : "");
const count = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

/** The saved queue, or null when there is none; unreadable data is deleted. */
export function readSavedQueue(spaceId: number): SavedQueue | null {
  let raw: string | null = null;
  try {
    raw = localStorage.getItem(queueKey(spaceId));
  } catch {
    return null;
  }
  if (raw === null) return null;
  try {
    const parsed = JSON.parse(raw) as { items?: unknown; workspaceDirectory?: unknown };
    if (!parsed || typeof parsed !== "object" || !Array.isArray(parsed.items)) throw new Error("bad queue");
    const items = parsed.items.filter(isItem).map((item): UploadItem => {
      const { lyricBytes: _l, embeddedArtwork: _a, precheck: _p, browserFile: _f, ...rest } = item;
      return {
        ...rest,
        fileName: text(rest.fileName),
        fileSize: count(rest.fileSize),
        modifiedAt: count(rest.modifiedAt),
        fileFormat: text(rest.fileFormat),
        title: text(rest.title),
        singer: text(rest.singer),
        album: text(rest.album),
        lyricPath: text(rest.lyricPath),
        actionReason: text(rest.actionReason),
        action: text(rest.action) || "create",
        allowDuplicate: rest.allowDuplicate === true,
        source: rest.source === "package" ? "package" : "songs",
        status: rest.status === "uploading" ? "ready" : text(rest.status) || "needs-review",
      };
    });
    const directory = typeof parsed.workspaceDirectory === "string" ? parsed.workspaceDirectory : undefined;
    return { items, workspaceDirectory: directory };
  } catch {
    try {
      localStorage.removeItem(queueKey(spaceId));
    } catch {
      // nothing more to do
    }
    return null;
  }
}

export function writeSavedQueue(spaceId: number, value: string): void {
  try {
    localStorage.setItem(queueKey(spaceId), value);
  } catch {
    // a full storage keeps the queue in memory only
  }
}
