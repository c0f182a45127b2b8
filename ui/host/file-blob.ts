// A whole local file as a Blob, for sending it on (an upload's multipart
// part). The host's loopback file server answers the GET and the engine keeps
// the answer as a blob of its own: the bytes never enter the script's heap,
// and a form that holds the blob streams it from there when it is sent.
import { convertFileSrc } from "./file-src";
import { PREVIEW_TEXT } from "./invoke";

export interface LocalFileBlob {
  fileName: string;
  blob: Blob;
}

// The host's text for a file that is missing or not a regular file.
const MISSING_FILE = "文件不存在，请重新选择";

function answeredName(response: Response, path: string): string {
  const name = response.headers.get("X-File-Name");
  if (name === null) return path.slice(path.lastIndexOf("/") + 1) || "file";
  try {
    return decodeURIComponent(name);
  } catch {
    return name;
  }
}

export async function readLocalFileBlob(path: string): Promise<LocalFileBlob> {
  if (!path.startsWith("/")) throw MISSING_FILE;
  const url = convertFileSrc(path);
  if (!url) throw `${PREVIEW_TEXT}（read_local_file_bytes）`;
  let response: Response;
  try {
    response = await fetch(url, { cache: "no-store", credentials: "omit" });
  } catch (error) {
    throw error instanceof Error ? error.message : String(error);
  }
  if (!response.ok) {
    // The host answers a failure with its error text as the body.
    const text = await response.text().catch(() => "");
    throw text || `HTTP ${response.status}`;
  }
  try {
    return { fileName: answeredName(response, path), blob: await response.blob() };
  } catch (error) {
    throw error instanceof Error ? error.message : String(error);
  }
}
