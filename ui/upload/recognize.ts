// Recognising title, singer and album of an audio entry from its path,
// before any tags are read.
import type { AudioFileEntry } from "../host";
import type { UploadStatus } from "./upload-types";

export type UploadMetadataMode = "smart" | "filename" | "manual";

export const METADATA_MODE_KEY = "music.uploadMetadataMode";

export const METADATA_MODES: { value: UploadMetadataMode; label: string; hint: string }[] = [
  { value: "smart", label: "智能识别", hint: "优先读取文件元信息和内嵌封面，缺失时再按文件名推断。" },
  { value: "filename", label: "文件名识别", hint: "忽略文件元信息，只按文件名或目录结构推断。" },
  { value: "manual", label: "手动整理", hint: "只填入文件名，歌手和专辑由你手动整理。" },
];

export function readMetadataMode(): UploadMetadataMode {
  try {
    const value = localStorage.getItem(METADATA_MODE_KEY);
    if (value === "smart" || value === "filename" || value === "manual") return value;
  } catch {
    // unreadable storage reads as the default
  }
  return "smart";
}

export function saveMetadataMode(mode: UploadMetadataMode): void {
  try {
    localStorage.setItem(METADATA_MODE_KEY, mode);
  } catch {
    // a full or blocked storage keeps the mode for this visit only
  }
}

export interface Recognition {
  title: string;
  singer: string;
  album: string;
  verdict: UploadStatus;
}

function pathSegments(path: string): string[] {
  return path.replace(/\\/g, "/").split("/").filter((segment) => segment !== "");
}

function withoutExtension(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : dot === 0 ? "" : name;
}

export function inferTagsFromPath(path: string): Recognition {
  const segments = pathSegments(path);
  const last = segments[segments.length - 1] ?? "";
  const base = withoutExtension(last).replace(/_+/g, " ").trim();
  const first = base.indexOf("-");
  if (first >= 0) {
    const head = base.slice(0, first).trim();
    const rest = base.slice(first + 1);
    const second = rest.indexOf("-");
    if (second >= 0) {
      return {
        singer: head,
        album: rest.slice(0, second).trim(),
        title: rest.slice(second + 1).trim(),
        verdict: "ready",
      };
    }
    return { singer: head, album: "", title: rest.trim(), verdict: "ready" };
  }
  if (segments.length >= 3) {
    return {
      singer: segments[segments.length - 3],
      album: segments[segments.length - 2],
      title: base,
      verdict: "ready",
    };
  }
  return { title: base, singer: "", album: "", verdict: "needs-review" };
}

export function recognizeEntry(entry: Pick<AudioFileEntry, "path">, mode: UploadMetadataMode): Recognition {
  if (mode === "manual") {
    const segments = pathSegments(entry.path);
    return { title: withoutExtension(segments[segments.length - 1] ?? ""), singer: "", album: "", verdict: "needs-review" };
  }
  return inferTagsFromPath(entry.path);
}

export interface IntentNames {
  albumTitle?: string;
  singerName?: string;
}

export interface RecognizedFields {
  title: string;
  singer: string;
  album: string;
  /** The status handed to the planner. */
  status: UploadStatus;
  fileName: string;
  fileSize: number;
  modifiedAt: number;
  fileFormat: string;
  lyricPath: string;
}

function nonEmpty(...values: (string | null | undefined)[]): string {
  for (const value of values) {
    const trimmed = (value ?? "").trim();
    if (trimmed !== "") return trimmed;
  }
  return "";
}

/** The fields of a new queue item: workspace row and album intent before what the path says. */
export function fieldsFromEntry(
  entry: Partial<AudioFileEntry> & { path: string },
  mode: UploadMetadataMode,
  intent: IntentNames | null,
): RecognizedFields {
  const recognized = recognizeEntry(entry, mode);
  const title = nonEmpty(entry.title, recognized.title);
  const singer = nonEmpty(intent?.singerName, entry.singer, recognized.singer);
  // An entry the song sheet names says its album itself: an empty album cell
  // means a single without an album, not the folder's name.
  const fromSheet = nonEmpty(entry.title, entry.singer, entry.album) !== "";
  const album = nonEmpty(intent?.albumTitle, entry.album, fromSheet ? "" : recognized.album);
  const segments = pathSegments(entry.path);
  return {
    title,
    singer,
    album,
    status: title !== "" && singer !== "" ? "ready" : recognized.verdict,
    fileName: entry.fileName || withoutExtension(segments[segments.length - 1] ?? ""),
    fileSize: entry.fileSize ?? 0,
    modifiedAt: entry.modifiedAt ?? 0,
    fileFormat: entry.fileFormat ?? "",
    lyricPath: entry.lyricPath ?? "",
  };
}

/** The last segment of a path. */
export function lastSegment(path: string): string {
  const segments = pathSegments(path);
  return segments[segments.length - 1] ?? "";
}

export function stemOf(name: string): string {
  return withoutExtension(name);
}
