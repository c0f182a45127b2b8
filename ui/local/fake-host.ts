// A desktop host for the tests: serves files from memory through the
// command bridge and counts the bytes handed out.
import { vi } from "vitest";
import type { AudioDirectoryScan } from "../host";

export interface FakeHost {
  files: Map<string, Uint8Array>;
  bytesRead: number;
  invoke: ReturnType<typeof vi.fn>;
  scans: Map<string, AudioDirectoryScan>;
  /** Answer of the folder dialog: a directory to scan, or null for a cancel. */
  pick: string | null;
  remove(): void;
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
    pick: null,
    invoke: vi.fn(),
    remove() {
      delete window.__SONWICK_DESKTOP__;
      delete window.__SONWICK_IPC__;
    },
  };
  host.invoke.mockImplementation(async (command: string, args: Record<string, unknown>) => {
    if (command === "read_local_file_head_bytes") {
      const file = host.files.get(args.path as string);
      if (!file) throw "No such file or directory (os error 2)";
      const bytes = file.subarray(0, Math.min(args.maxBytes as number, 32 * 1024 * 1024));
      host.bytesRead += bytes.length;
      return { fileName: String(args.path).split("/").pop(), bytes: Array.from(bytes) };
    }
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
  window.__SONWICK_DESKTOP__ = true;
  window.__SONWICK_IPC__ = {
    label: "main",
    fileBase: "sonwick-file://localhost/",
    invoke: host.invoke as never,
    listen: () => () => {},
    onCloseRequested: () => () => {},
  };
  return host;
}
