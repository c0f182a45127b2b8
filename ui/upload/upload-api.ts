// The two upload calls of the service: the capacity pre-check and the song upload.
import { ApiClient, buildRequestUrl, getAccessToken, readEnvelope } from "../client";
import { uploadLocalSong, type LocalUploadFile } from "../host";
import type { UploadPrecheck } from "./upload-types";

export const FILE_CHANGED_ERROR = "文件在加入队列后已被修改，请移出后重新添加。";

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

/** A file on disk that the desktop host streams into the request itself. */
export type LocalFile = LocalUploadFile;

export interface SongUploadRequest {
  file: NamedBlob | LocalFile;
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
  async upload(request: SongUploadRequest): Promise<unknown> {
    const file = request.file;
    if (!("path" in file)) return ApiClient.upload(SONG_UPLOAD, songUploadForm({ ...request, file }));
    // The host sends it over http and https alike, the audio straight from disk.
    return uploadThroughHost(buildRequestUrl(SONG_UPLOAD), { ...request, file });
  },
};

const SONG_UPLOAD = "/api/songs/upload";

/** The text fields of a song upload, after the file parts, in the service's order. */
function songUploadFields(request: SongUploadRequest): Array<[string, string]> {
  const fields: Array<[string, string]> = [
    ["title", request.title.trim()],
    ["singerId", String(request.singerId)],
  ];
  if (request.albumId !== undefined) fields.push(["albumId", String(request.albumId)]);
  if (request.duration) fields.push(["duration", String(Math.round(request.duration))]);
  return fields;
}

/** The multipart form of a song upload, parts in the service's order. */
export function songUploadForm(request: SongUploadRequest & { file: NamedBlob }): FormData {
  const form = new FormData();
  form.append("file", request.file.blob, request.file.fileName);
  if (request.lyricFile) form.append("lyricFile", request.lyricFile.blob, request.lyricFile.fileName);
  if (request.coverFile) form.append("coverFile", request.coverFile.blob, request.coverFile.fileName);
  for (const [name, value] of songUploadFields(request)) form.append(name, value);
  return form;
}

/**
 * The same request sent by the host, answered as every other service answer
 * is: a status outside 2xx or a code other than 200 rejects with the
 * service's message, and a 401 or a lost space or role raises its event when
 * the token is still the current one.
 */
async function uploadThroughHost(url: string, request: SongUploadRequest & { file: LocalFile }): Promise<unknown> {
  const named = [
    ["lyricFile", request.lyricFile],
    ["coverFile", request.coverFile],
  ] as const;
  const parts = [];
  for (const [name, part] of named) {
    if (!part) continue;
    parts.push({ name, fileName: part.fileName, contentType: part.blob.type, bytes: new Uint8Array(await part.blob.arrayBuffer()) });
  }
  const token = getAccessToken();
  const answer = await uploadLocalSong({ url, token, file: request.file, parts, fields: songUploadFields(request) });
  if ("changed" in answer) throw new Error(FILE_CHANGED_ERROR);
  return readEnvelope(SONG_UPLOAD, token, { status: answer.status, text: answer.body });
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
