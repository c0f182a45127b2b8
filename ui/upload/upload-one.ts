// One item's way to the service, and what its embedded tags change.
import { lyricsToBytes } from "../state";
import { SPACE_LEFT_ERROR, type Ensurer } from "./ensure";
import { editStatus, planUploadItem, type LibrarySnapshot } from "./plan";
import { lastSegment, stemOf } from "./recognize";
import { audioContentType, FILE_CHANGED_ERROR, type LocalFile, type NamedBlob } from "./upload-api";
import { uploadDeps, type ItemTags } from "./upload-deps";
import type { UploadItem } from "./upload-types";

export const PREVIEW_FILE_ERROR = "浏览器预览模式无法读取本地真实文件，请在桌面客户端中上传。";
export { FILE_CHANGED_ERROR };
export { SPACE_LEFT_ERROR };
export const REASON_TAGS = "已优先读取文件元信息";
export const REASON_TAG_COVER = "已读取内嵌封面；未识别专辑时将作为歌曲封面";


const filled = (value: string | undefined) => (value ?? "").trim();

/** The item after its embedded tags arrived (smart mode). */
export function applyTags(item: UploadItem, tags: ItemTags, snapshot: LibrarySnapshot): UploadItem {
  const title = filled(tags.title) || item.title;
  const singer = filled(tags.singer) || item.singer;
  const album = filled(tags.album) || item.album;
  const lyric = filled(tags.lyrics);
  const next: UploadItem = { ...item, title, singer, album };
  let fromTags = Boolean(filled(tags.title) || filled(tags.singer) || filled(tags.album) || tags.artwork);
  const lyricBytes = item.lyricBytes ? null : lyricsToBytes(lyric);
  if (lyricBytes) {
    next.lyricBytes = lyricBytes;
    next.lyricEmbedded = true;
    if (!next.lyricPath) next.lyricPath = `${stemOf(item.fileName)}.lrc`;
    fromTags = true;
  }
  next.embeddedArtwork = tags.artwork ?? item.embeddedArtwork;
  const reason = fromTags ? REASON_TAGS : item.actionReason;
  const plan = planUploadItem(title, singer, album, editStatus(next), snapshot);
  next.status = plan.status;
  next.action = plan.action;
  const tagReason = tags.artwork && !filled(tags.album) ? REASON_TAG_COVER : reason;
  // A duplicate keeps saying so (the table offers "仍然导入" by it), the tags' word beside it.
  if (plan.action === "skip") next.actionReason = fromTags || tags.artwork ? `${plan.reason}；${tagReason}` : plan.reason;
  else next.actionReason = tagReason || plan.reason;
  return next;
}

async function audioPart(item: UploadItem): Promise<NamedBlob | LocalFile> {
  const type = audioContentType(item.fileFormat, item.fileName);
  if (item.browserFile) {
    return { blob: new Blob([item.browserFile], { type }), fileName: item.browserFile.name };
  }
  const deps = uploadDeps();
  if (!deps.isDesktop()) throw new Error(PREVIEW_FILE_ERROR);
  // Sent from disk as it is then; one replaced since it was queued (another
  // size) would upload under the wrong names and fails instead.
  return { path: item.filePath, fileName: lastSegment(item.filePath) || item.fileName, fileSize: item.fileSize, contentType: type };
}

async function lyricPart(item: UploadItem): Promise<NamedBlob | undefined> {
  const type = "text/plain";
  if (item.lyricBytes) {
    return {
      blob: new Blob([item.lyricBytes as Uint8Array<ArrayBuffer>], { type }),
      fileName: lastSegment(item.lyricPath) || "lyric.lrc",
    };
  }
  if (!item.lyricPath) return undefined;
  const deps = uploadDeps();
  if (!deps.isDesktop()) return undefined;
  if (item.lyricEmbedded) {
    // Lyric bytes are not saved with the queue: after a restart an embedded
    // lyric is read again from the audio file's tags.
    const tags = await deps.readTags(item).catch(() => null);
    const bytes = lyricsToBytes(tags?.lyrics);
    if (!bytes) return undefined;
    return { blob: new Blob([bytes as Uint8Array<ArrayBuffer>], { type }), fileName: lastSegment(item.lyricPath) };
  }
  const file = await deps.readFile(item.lyricPath);
  return { blob: new Blob([file.blob], { type }), fileName: file.fileName || lastSegment(item.lyricPath) || "lyric.lrc" };
}

/** Uploads one kept candidate; any failure rejects with its reason. */
export async function uploadOne(item: UploadItem, ensurer: Ensurer, current: () => boolean = () => true): Promise<void> {
  const fromPackage = item.source === "package";
  // Each call goes out with the token of the current space; an item of a
  // space that was left meanwhile must not land in the new one.
  const ensureCurrent = () => {
    if (!current()) throw new Error(SPACE_LEFT_ERROR);
  };
  const singer = await ensurer.ensureSinger(item.singer, fromPackage);
  ensureCurrent();
  const album = item.album.trim()
    ? await ensurer.ensureAlbum(item.album, singer, item.embeddedArtwork, fromPackage)
    : undefined;
  const file = await audioPart(item);
  const lyricFile = await lyricPart(item);
  let coverFile: NamedBlob | undefined;
  if (!album && item.embeddedArtwork) {
    const artwork = item.embeddedArtwork;
    coverFile = {
      blob: new Blob([artwork.bytes as Uint8Array<ArrayBuffer>], { type: artwork.mimeType || "image/jpeg" }),
      fileName: artwork.fileName || "cover.jpg",
    };
  }
  ensureCurrent();
  await uploadDeps().uploadSong({
    file,
    lyricFile,
    coverFile,
    title: item.title.trim(),
    singerId: singer.id,
    albumId: album?.id,
    duration: item.duration && item.duration > 0 ? item.duration : undefined,
  });
}
