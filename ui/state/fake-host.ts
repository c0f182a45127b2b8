// A desktop host for the tests: runs commands through the bridge, serves
// files from memory at their file-server addresses (ranged GETs and the
// many-heads request, as the host's loopback server does) and counts the
// bytes handed out.
import { vi } from "vitest";
import type { AudioDirectoryScan } from "../host";

export interface FakeHost {
  files: Map<string, Uint8Array>;
  bytesRead: number;
  /** Paths in the order their bytes were asked for. */
  reads: string[];
  /** Files asked for by each request for many heads. */
  batches: number[];
  invoke: ReturnType<typeof vi.fn>;
  scans: Map<string, AudioDirectoryScan>;
  /** Answer of the folder dialog: a directory to scan, or null for a cancel. */
  pick: string | null;
  remove(): void;
}

const FILE_BASE = "http://127.0.0.1:4321/0123456789abcdef0123456789abcdef/";

/** The path inside a file address (base64url of its UTF-8 bytes). */
function pathOf(encoded: string): string {
  const binary = atob(encoded.replace(/-/g, "+").replace(/_/g, "/"));
  return new TextDecoder().decode(Uint8Array.from(binary, (char) => char.charCodeAt(0)));
}

function wireScan(scan: AudioDirectoryScan) {
  return {
    directory: scan.directory,
    entries: scan.entries.map((entry) => ({ ...entry, lyricBytes: entry.lyricBytes ? Array.from(entry.lyricBytes) : null })),
  };
}

export function installFakeHost(): FakeHost {
  const host: FakeHost = {
    files: new Map(),
    scans: new Map(),
    bytesRead: 0,
    reads: [],
    batches: [],
    pick: null,
    invoke: vi.fn(),
    remove() {
      delete window.__SONWICK_DESKTOP__;
      delete window.__SONWICK_IPC__;
      vi.unstubAllGlobals();
    },
  };
  host.invoke.mockImplementation(async (command: string, args: Record<string, unknown>) => {
    if (command === "scan_audio_directory") {
      const scan = host.scans.get(args.directory as string);
      if (!scan) throw "目录不存在";
      return wireScan(scan);
    }
    if (command === "select_audio_directory_entries") {
      if (host.pick === null) return null;
      const scan = host.scans.get(host.pick);
      return scan ? wireScan(scan) : null;
    }
    if (command === "open_parent_directory") return null;
    throw `unknown command ${command}`;
  });
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit = {}) => {
      if (!url.startsWith(FILE_BASE)) throw new TypeError("fetch failed");
      if (url === `${FILE_BASE}commands/read_file_heads`) {
        const wanted = JSON.parse(String(init.body)) as { path: string; maxBytes: number; offset?: number }[];
        host.batches.push(wanted.length);
        const parts: Uint8Array[] = [];
        for (const { path, maxBytes, offset = 0 } of wanted) {
          host.reads.push(path);
          const file = host.files.get(path);
          const bytes = file ? file.slice(offset, offset + maxBytes) : new TextEncoder().encode("文件不存在，请重新选择");
          if (file) host.bytesRead += bytes.length;
          const head = new DataView(new ArrayBuffer(8));
          head.setUint32(0, file ? 0 : 1, true);
          head.setUint32(4, bytes.length, true);
          parts.push(new Uint8Array(head.buffer), bytes);
        }
        const answer = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
        parts.reduce((at, part) => (answer.set(part, at), at + part.length), 0);
        return new Response(answer, { status: 200 });
      }
      const path = pathOf(url.slice(FILE_BASE.length).split("/")[0]);
      host.reads.push(path);
      const file = host.files.get(path);
      if (!file) return new Response("文件不存在，请重新选择", { status: 404 });
      const range = /^bytes=0-(\d+)$/.exec(new Headers(init.headers).get("Range") ?? "");
      if (range && file.length === 0) return new Response(null, { status: 416 });
      const bytes = range ? file.slice(0, Number(range[1]) + 1) : file.slice();
      host.bytesRead += bytes.length;
      return new Response(bytes, { status: range ? 206 : 200 });
    }),
  );
  window.__SONWICK_DESKTOP__ = true;
  window.__SONWICK_IPC__ = {
    label: "main",
    fileBase: FILE_BASE,
    invoke: host.invoke as never,
    listen: () => () => {},
    onCloseRequested: () => () => {},
  };
  return host;
}
