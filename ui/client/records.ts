/** Catalogue records as the service returns them; absent texts stay undefined. */

export interface Song {
  id: number;
  title: string;
  singerId?: number;
  singerName?: string;
  albumId?: number;
  albumTitle?: string;
  albumName?: string;
  duration?: number;
  genre?: string;
  language?: string;
  fileFormat?: string;
  coverUrl?: string;
  fullCoverUrl?: string;
  lyricText?: string;
}

export interface Singer {
  id: number;
  name: string;
  genre?: string;
  language?: string;
  intro?: string;
  avatarUrl?: string;
  fullAvatarUrl?: string;
}

export interface Album {
  id: number;
  title: string;
  singerId?: number;
  singerName?: string;
  publishYear?: number;
  company?: string;
  genre?: string;
  description?: string;
  coverUrl?: string;
  fullCoverUrl?: string;
}

export interface Playlist {
  id: number;
  name: string;
  description?: string;
  songCount?: number;
  coverUrl?: string;
  fullCoverUrl?: string;
  songs?: Song[];
}

export interface Page<T> {
  list: T[];
  total: number;
}

export interface EnumItem {
  value: string;
  label: string;
}

export interface FavoriteStatus {
  favorited: boolean;
}

export interface LyricContextLine {
  text: string;
  lineNumber?: number;
  matched: boolean;
}

export interface LyricMatch {
  songId: number;
  title: string;
  singerName?: string;
  lyricSnippet: string;
  contexts?: LyricContextLine[];
}

export interface GlobalSearchResult {
  songs?: Song[];
  singers?: Singer[];
  albums?: Album[];
  playlists?: Playlist[];
  lyricSongs?: LyricMatch[];
}

export interface ReindexResult {
  scanned: number;
  updated: number;
  failed: number;
}

export type ReportTargetType = "SONG" | "SINGER" | "ALBUM";
export type ReportReason = "COPYRIGHT" | "ILLEGAL" | "SPAM" | "OTHER";

export interface Report {
  targetType: ReportTargetType;
  targetId: number;
  targetName: string;
  reason: ReportReason;
  description: string;
}

export interface ReportReasonOption {
  reason: ReportReason;
  label: string;
  description: string;
}

/** Report reasons in the order offered to the user. */
export const REPORT_REASONS: readonly ReportReasonOption[] = [
  { reason: "COPYRIGHT", label: "侵权/版权问题", description: "疑似未经授权上传、传播或使用音乐内容。" },
  { reason: "ILLEGAL", label: "违法违规内容", description: "涉及违法、恶意、低俗或其他不适宜内容。" },
  { reason: "SPAM", label: "垃圾信息", description: "标题、封面、简介等存在明显垃圾信息或误导。" },
  { reason: "OTHER", label: "其他问题", description: "无法归类的问题，可以在说明里补充。" },
];
