import { beforeEach, describe, expect, it, vi } from "vitest";
import type { NewDownloadRecord } from "./download";
import { readDownloadHistory, useDownloadHistoryStore } from "./download-history";

const record = (filePath: string): NewDownloadRecord => ({
  songId: 1,
  title: "歌",
  fileName: "歌.mp3",
  filePath,
  fileSize: 10,
});

beforeEach(() => useDownloadHistoryStore.setState({ records: [] }));

describe("DownloadHistoryStore", () => {
  it("stamps id and time and puts the record first", () => {
    vi.spyOn(Date, "now").mockReturnValue(1234);
    const added = useDownloadHistoryStore.getState().addRecord(record("/a/歌.mp3"));
    expect(added).toMatchObject({ id: "/a/歌.mp3-1234", downloadedAt: 1234 });
    useDownloadHistoryStore.getState().addRecord(record("/a/歌 (1).mp3"));
    expect(useDownloadHistoryStore.getState().records.map((r) => r.filePath)).toEqual([
      "/a/歌 (1).mp3",
      "/a/歌.mp3",
    ]);
    expect(readDownloadHistory()).toHaveLength(2);
  });

  it("a new record of the same path replaces the older one", () => {
    const store = useDownloadHistoryStore.getState();
    store.addRecord(record("/a.mp3"));
    store.addRecord(record("/b.mp3"));
    store.addRecord({ ...record("/a.mp3"), title: "新" });
    const records = useDownloadHistoryStore.getState().records;
    expect(records.map((r) => [r.filePath, r.title])).toEqual([
      ["/a.mp3", "新"],
      ["/b.mp3", "歌"],
    ]);
  });

  it("the 201st record pushes the oldest one out", () => {
    const store = useDownloadHistoryStore.getState();
    for (let i = 0; i < 201; i += 1) store.addRecord(record(`/${i}.mp3`));
    const records = useDownloadHistoryStore.getState().records;
    expect(records).toHaveLength(200);
    expect(records[199].filePath).toBe("/1.mp3");
  });

  it("removes one record and clears all", () => {
    const store = useDownloadHistoryStore.getState();
    const first = store.addRecord(record("/a.mp3"));
    store.addRecord(record("/b.mp3"));
    store.removeRecord(first.id);
    expect(useDownloadHistoryStore.getState().records.map((r) => r.filePath)).toEqual(["/b.mp3"]);
    store.clearRecords();
    expect(readDownloadHistory()).toEqual([]);
  });

  it.each([["not json"], [JSON.stringify({ a: 1 })]])("reads %s as an empty history", (raw) => {
    localStorage.setItem("music.download.history", raw);
    expect(readDownloadHistory()).toEqual([]);
  });
});
