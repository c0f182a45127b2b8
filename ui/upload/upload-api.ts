// The two upload calls of the service: the capacity pre-check and the song upload.
import { ApiClient } from "../client";
import type { UploadPrecheck } from "./upload-types";

export interface PrecheckRequest {
  fileName: string;
  fileSize: number;
  fileFormat: string;
  targetSpaceId: number;
}

export interface NamedBlob {
  blob: Blob;
  fileName: string;
}

export interface SongUploadRequest {
  file: NamedBlob;
  lyricFile?: NamedBlob;
  coverFile?: NamedBlob;
  title: string;
  singerId: number;
  albumId?: number;
  duration?: number;
}

export const UploadApi = {
  precheck(request: PrecheckRequest): Promise<UploadPrecheck> {
    return ApiClient.post<UploadPrecheck>("/api/upload/precheck", { ...request });
  },
  upload(request: SongUploadRequest): Promise<unknown> {
    return ApiClient.upload("/api/songs/upload", songUploadForm(request));
  },
};

/** The multipart form of a song upload, parts in the service's order. */
export function songUploadForm(request: SongUploadRequest): FormData {
  const form = new FormData();
  form.append("file", request.file.blob, request.file.fileName);
  if (request.lyricFile) form.append("lyricFile", request.lyricFile.blob, request.lyricFile.fileName);
  if (request.coverFile) form.append("coverFile", request.coverFile.blob, request.coverFile.fileName);
  form.append("title", request.title.trim());
  form.append("singerId", String(request.singerId));
  if (request.albumId !== undefined) form.append("albumId", String(request.albumId));
  if (request.duration) form.append("duration", String(Math.round(request.duration)));
  return form;
}

/** "audio/" and the format; without one the file name's extension, else mpeg. */
export function audioContentType(fileFormat: string, fileName: string): string {
  const format = fileFormat.trim() || (fileName.includes(".") ? fileName.slice(fileName.lastIndexOf(".") + 1) : "");
  return format ? `audio/${format.toLowerCase()}` : "audio/mpeg";
}

export function imageContentType(fileName: string): string {
  const ext = fileName.includes(".") ? fileName.slice(fileName.lastIndexOf(".") + 1).toLowerCase() : "";
  if (ext === "png") return "image/png";
  if (ext === "webp") return "image/webp";
  return "image/jpeg";
}
