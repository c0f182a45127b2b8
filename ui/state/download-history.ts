import { create } from "zustand";
import type { DownloadRecord, NewDownloadRecord } from "./download";

export const DOWNLOAD_HISTORY_KEY = "music.download.history";
const HISTORY_LIMIT = 200;

export interface DownloadHistoryState {
  records: DownloadRecord[];
  addRecord(record: NewDownloadRecord): DownloadRecord;
  removeRecord(id: string): void;
  clearRecords(): void;
}

export function readDownloadHistory(): DownloadRecord[] {
  try {
    const stored: unknown = JSON.parse(localStorage.getItem(DOWNLOAD_HISTORY_KEY) ?? "");
    return Array.isArray(stored) ? (stored as DownloadRecord[]) : [];
  } catch {
    return [];
  }
}

function save(records: DownloadRecord[]): void {
  localStorage.setItem(DOWNLOAD_HISTORY_KEY, JSON.stringify(records));
}

/** Saved songs, newest first; files on disk are never touched. */
export const useDownloadHistoryStore = create<DownloadHistoryState>((set, get) => ({
  records: readDownloadHistory(),

  addRecord(record) {
    const downloadedAt = Date.now();
    const stamped: DownloadRecord = { ...record, id: `${record.filePath}-${downloadedAt}`, downloadedAt };
    const records = [stamped, ...get().records.filter((item) => item.filePath !== record.filePath)].slice(
      0,
      HISTORY_LIMIT,
    );
    save(records);
    set({ records });
    return stamped;
  },

  removeRecord(id) {
    const records = get().records.filter((item) => item.id !== id);
    save(records);
    set({ records });
  },

  clearRecords() {
    save([]);
    set({ records: [] });
  },
}));

export const DownloadHistoryStore = useDownloadHistoryStore;
