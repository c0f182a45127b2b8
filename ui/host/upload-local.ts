// A song upload that the host sends: the audio part is streamed from disk
// into the request on a host thread, so its bytes never pass through the
// page or the engine's processes. The page hands over the address, the
// token, the text fields and the small parts (lyric, cover) as the body;
// it gets the service's status and answer text back.
import { sendBytes } from "./byte-path";

export interface LocalUploadFile {
  path: string;
  fileName: string;
  /** The size the file had when it was queued; 0 skips the check. */
  fileSize: number;
  contentType: string;
}

export interface LocalUploadPart {
  name: string;
  fileName: string;
  contentType: string;
  bytes: Uint8Array;
}

export interface LocalUploadRequest {
  /** An http or https address. */
  url: string;
  token: string;
  file: LocalUploadFile;
  /** After the audio part, in this order. */
  parts: LocalUploadPart[];
  /** Text fields after the file parts, in this order. */
  fields: Array<[string, string]>;
}

export type LocalUploadAnswer = { status: number; body: string } | { changed: true };

export async function uploadLocalSong(request: LocalUploadRequest): Promise<LocalUploadAnswer> {
  const total = request.parts.reduce((sum, part) => sum + part.bytes.length, 0);
  const body = new Uint8Array(total);
  let offset = 0;
  for (const part of request.parts) {
    body.set(part.bytes, offset);
    offset += part.bytes.length;
  }
  return sendBytes<LocalUploadAnswer>(
    "upload_local_song",
    {
      url: request.url,
      token: request.token,
      file: request.file,
      parts: request.parts.map((part) => ({
        name: part.name,
        fileName: part.fileName,
        contentType: part.contentType,
        length: part.bytes.length,
      })),
      fields: request.fields,
    },
    body,
  );
}
