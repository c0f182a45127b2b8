// Reads the first bytes (or any range) of many local files through few requests. Reads
// asked for in the same turn are gathered and sent together to the host's
// heads address, at most HEADS_PER_REQUEST files and HEAD_BYTES_PER_REQUEST
// bytes a request; the answer holds each file's bytes, or its error text,
// in the order asked. A tag reader reading ten thousand files thus makes a
// few hundred requests instead of twenty thousand.

export const HEADS_PER_REQUEST = 64;
export const HEAD_BYTES_PER_REQUEST = 32 * 1024 * 1024;

interface Wanted {
  path: string;
  count: number;
  offset: number;
  resolve(bytes: Uint8Array): void;
  reject(error: unknown): void;
}

export type HeadsFetch = (url: string, init: RequestInit) => Promise<Response>;

export interface HeadBatcher {
  /** `count` bytes of the file from `offset` (fewer at its end); rejects with the host's error text. */
  read(path: string, count: number, offset?: number): Promise<Uint8Array>;
}

/** Splits an answer into each file's bytes or error text, in order. */
export function splitHeads(answer: ArrayBuffer, expected: number): ({ bytes: Uint8Array } | { error: string })[] {
  const view = new DataView(answer);
  const parts: ({ bytes: Uint8Array } | { error: string })[] = [];
  let at = 0;
  while (parts.length < expected) {
    if (at + 8 > answer.byteLength) throw "读取文件失败：本地文件服务的应答不完整";
    const kind = view.getUint32(at, true);
    const length = view.getUint32(at + 4, true);
    if (at + 8 + length > answer.byteLength) throw "读取文件失败：本地文件服务的应答不完整";
    const bytes = new Uint8Array(answer, at + 8, length);
    parts.push(kind === 0 ? { bytes } : { error: new TextDecoder().decode(bytes) || "读取文件失败" });
    at += 8 + length;
  }
  return parts;
}

function groups(wanted: Wanted[]): Wanted[][] {
  const out: Wanted[][] = [];
  let group: Wanted[] = [];
  let bytes = 0;
  for (const item of wanted) {
    if (group.length > 0 && (group.length >= HEADS_PER_REQUEST || bytes + item.count > HEAD_BYTES_PER_REQUEST)) {
      out.push(group);
      group = [];
      bytes = 0;
    }
    group.push(item);
    bytes += item.count;
  }
  if (group.length > 0) out.push(group);
  return out;
}

async function send(address: string, group: Wanted[], fetcher: HeadsFetch): Promise<void> {
  try {
    // A plain text body keeps the request simple: no preflight.
    const response = await fetcher(address, {
      method: "POST",
      body: JSON.stringify(group.map((item) => (item.offset > 0 ? { path: item.path, maxBytes: item.count, offset: item.offset } : { path: item.path, maxBytes: item.count }))),
      cache: "no-store",
      credentials: "omit",
    });
    if (!response.ok) throw (await response.text().catch(() => "")) || `HTTP ${response.status}`;
    const parts = splitHeads(await response.arrayBuffer(), group.length);
    group.forEach((item, index) => {
      const part = parts[index];
      if ("bytes" in part) item.resolve(part.bytes);
      else item.reject(part.error);
    });
  } catch (error) {
    const text = typeof error === "string" ? error : error instanceof Error ? error.message : String(error);
    for (const item of group) item.reject(text);
  }
}

export function headBatcher(address: string, fetcher: HeadsFetch = (url, init) => fetch(url, init)): HeadBatcher {
  let pending: Wanted[] = [];
  let scheduled = false;
  const flush = () => {
    scheduled = false;
    const taken = pending;
    pending = [];
    for (const group of groups(taken)) void send(address, group, fetcher);
  };
  return {
    read(path, count, offset = 0) {
      return new Promise((resolve, reject) => {
        pending.push({ path, count: Math.max(0, Math.floor(count)), offset: Math.max(0, Math.floor(offset)), resolve, reject });
        if (!scheduled) {
          scheduled = true;
          setTimeout(flush, 0);
        }
      });
    },
  };
}

const batchers = new Map<string, HeadBatcher>();

/** The one batcher of an address, so that every reader of it shares its requests. */
export function sharedHeadBatcher(address: string): HeadBatcher {
  let batcher = batchers.get(address);
  if (!batcher) {
    batcher = headBatcher(address);
    batchers.set(address, batcher);
  }
  return batcher;
}
