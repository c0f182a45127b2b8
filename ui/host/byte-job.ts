// One transfer of the byte path, wherever it runs: in the byte worker, or in
// the page itself where no worker can be started. Reads are GETs of a file's
// address on the host's loopback file server (a Range for heads, HEAD for a
// check alone); saves are POSTs whose body is the saved bytes and whose
// answer is the command's {"ok", "value" | "error"}.

export interface FileBytes {
  fileName: string;
  bytes: Uint8Array;
}

export type ByteJob =
  /** `maxBytes` undefined reads the whole file; 0 only checks that it can be read. */
  | { kind: "read"; url: string; maxBytes?: number }
  | { kind: "send"; url: string; body: Uint8Array };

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

export async function readBytes(url: string, maxBytes?: number): Promise<FileBytes> {
  const headers: Record<string, string> = {};
  if (maxBytes !== undefined && maxBytes > 0) headers.Range = `bytes=0-${maxBytes - 1}`;
  const response = await request(url, { method: maxBytes === 0 ? "HEAD" : "GET", headers });
  // 416: a range of an empty file, which has no bytes to give.
  if (response.status === 416) return { fileName: answeredName(response), bytes: new Uint8Array(0) };
  if (!response.ok) throw await failure(response);
  const bytes = maxBytes === 0 ? new Uint8Array(0) : new Uint8Array(await response.arrayBuffer());
  // A server that ignored the range: keep the head only, in a buffer of its
  // own so that the rest of the file is not kept with it.
  const head = maxBytes !== undefined && bytes.length > maxBytes ? bytes.slice(0, maxBytes) : bytes;
  return { fileName: answeredName(response), bytes: head };
}

interface Answer {
  ok: boolean;
  value?: unknown;
  error?: string;
}

export async function postBytes(url: string, body: Uint8Array): Promise<unknown> {
  const response = await request(url, {
    method: "POST",
    headers: { "Content-Type": "application/octet-stream" },
    body: body as Uint8Array<ArrayBuffer>,
  });
  if (!response.ok) throw await failure(response);
  const answer = (await response.json()) as Answer;
  if (answer.ok) return answer.value ?? null;
  throw answer.error ?? "unknown error";
}

export function runByteJob(job: ByteJob): Promise<FileBytes | unknown> {
  return job.kind === "read" ? readBytes(job.url, job.maxBytes) : postBytes(job.url, job.body);
}

/** An error as the text the page shows. */
export function errorText(error: unknown): string {
  return typeof error === "string" ? error : error instanceof Error ? error.message : String(error);
}
