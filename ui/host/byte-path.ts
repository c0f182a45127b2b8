// The binary byte path to the desktop host: whole files and their heads are
// read from the host's loopback file server (a GET, with a Range for heads),
// and saves send their bytes as the body of a token-checked POST that runs
// the save command. Bytes never travel as JSON lists of numbers, and the
// host reads, writes and parses them on threads of its own.
import { encodeFilePath } from "./file-src";
import { hostBridge, PREVIEW_TEXT } from "./invoke";

export interface FileBytes {
  fileName: string;
  bytes: Uint8Array;
}

// The host's text for a file that is missing or not a regular file.
const MISSING_FILE = "文件不存在，请重新选择";
// Heads are read up to this many bytes at most (32 MiB).
export const HEAD_READ_CEILING = 33_554_432;

function fileBase(command: string): string {
  const base = hostBridge()?.fileBase;
  if (!base) throw `${PREVIEW_TEXT}（${command}）`;
  return base;
}

async function request(url: string, init: RequestInit): Promise<Response> {
  try {
    return await fetch(url, { ...init, cache: "no-store", credentials: "omit" });
  } catch (error) {
    throw error instanceof Error ? error.message : String(error);
  }
}

// The host answers a failure with its error text as the body.
async function failure(response: Response): Promise<string> {
  const text = await response.text().catch(() => "");
  return text || `HTTP ${response.status}`;
}

function answeredName(response: Response): string {
  const name = response.headers.get("X-File-Name");
  if (name === null) return "file";
  try {
    return decodeURIComponent(name);
  } catch {
    return name;
  }
}

// `maxBytes` undefined reads the whole file; otherwise at most that many
// bytes from its start (0 only checks that the file can be read).
export async function readFileBytes(command: string, path: string, maxBytes?: number): Promise<FileBytes> {
  const base = fileBase(command);
  if (!path.startsWith("/")) throw MISSING_FILE;
  const name = path.slice(path.lastIndexOf("/") + 1);
  const url = `${base}${encodeFilePath(path)}/${encodeURIComponent(name)}`;
  const headers: Record<string, string> = {};
  if (maxBytes !== undefined && maxBytes > 0) headers.Range = `bytes=0-${maxBytes - 1}`;
  const response = await request(url, { method: maxBytes === 0 ? "HEAD" : "GET", headers });
  // 416: a range of an empty file, which has no bytes to give.
  if (response.status === 416) return { fileName: answeredName(response), bytes: new Uint8Array(0) };
  if (!response.ok) throw await failure(response);
  const bytes = maxBytes === 0 ? new Uint8Array(0) : new Uint8Array(await response.arrayBuffer());
  // A server that ignored the range: keep the head only.
  const head = maxBytes !== undefined && bytes.length > maxBytes ? bytes.subarray(0, maxBytes) : bytes;
  return { fileName: answeredName(response), bytes: head };
}

interface Answer {
  ok: boolean;
  value?: unknown;
  error?: string;
}

// Runs a save command with `bytes` as its byte-array argument.
export async function sendBytes<T>(command: string, args: Record<string, unknown>, bytes: Uint8Array): Promise<T> {
  const base = fileBase(command);
  const url = `${base}commands/${command}?args=${encodeURIComponent(JSON.stringify(args))}`;
  const response = await request(url, {
    method: "POST",
    headers: { "Content-Type": "application/octet-stream" },
    body: bytes as Uint8Array<ArrayBuffer>,
  });
  if (!response.ok) throw await failure(response);
  const answer = (await response.json()) as Answer;
  if (answer.ok) return (answer.value ?? null) as T;
  throw answer.error ?? "unknown error";
}
