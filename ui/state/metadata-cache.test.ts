import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "./fake-host";
import {
  clearLocalMetadataCache,
  localMetadataStats,
  lookupLocalMetadata,
  METADATA_DB,
  readCachedLocalMetadata,
  removeStaleLocalMetadata,
} from "./metadata-cache";
import { apicFrame, id3, textFrame, usltFrame } from "./tag-fixtures";
import { clearParseCache } from "./tag-reader";

let host: FakeHost;
let addresses = 0;

function deleteDatabase(): Promise<void> {
  return new Promise((resolve) => {
    const req = indexedDB.deleteDatabase(METADATA_DB);
    req.onsuccess = req.onerror = req.onblocked = () => resolve();
  });
}

beforeEach(async () => {
  await deleteDatabase();
  clearParseCache();
  host = installFakeHost();
  addresses = 0;
  vi.spyOn(URL, "createObjectURL").mockImplementation(() => `blob:cover-${(addresses += 1)}`);
  vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => undefined);
});
afterEach(() => {
  host.remove();
  vi.useRealTimers();
});

const entry = (path: string, fileSize = 10, modifiedAt = 1) => ({ path, fileName: path.split("/").pop() ?? "", fileSize, modifiedAt, fileFormat: "MP3" });

describe("metadata cache", () => {
  it("parses once, then answers from the store across sessions; a changed file is parsed again", async () => {
    host.files.set("/m/a.mp3", id3([textFrame("TIT2", "歌"), usltFrame("词"), apicFrame("image/png", Uint8Array.from([1, 2, 3]))]));
    const first = await lookupLocalMetadata(entry("/m/a.mp3"));
    expect(first).toEqual({ title: "歌", lyrics: "词", coverUrl: "blob:cover-1" });
    clearParseCache();
    const reads = host.reads.length;
    expect(await lookupLocalMetadata(entry("/m/a.mp3"))).toEqual(first);
    expect(await readCachedLocalMetadata(entry("/m/a.mp3"))).toEqual(first);
    expect(host.reads.length).toBe(reads);
    expect(await readCachedLocalMetadata(entry("/m/a.mp3", 11))).toBeNull();
    expect((await lookupLocalMetadata(entry("/m/a.mp3", 11)))?.title).toBe("歌");
    expect(host.reads.length).toBeGreaterThan(reads);
    expect((await localMetadataStats()).count).toBe(2);
  });

  it("stores nothing for a file with only a genre or no tags", async () => {
    host.files.set("/m/g.mp3", id3([textFrame("TCON", "Pop")]));
    host.files.set("/m/n.mp3", new Uint8Array(20));
    expect(await lookupLocalMetadata(entry("/m/g.mp3"))).toBeNull();
    expect(await lookupLocalMetadata(entry("/m/n.mp3"))).toBeNull();
    expect(await lookupLocalMetadata(entry("/m/gone.mp3"))).toBeNull();
    expect((await localMetadataStats()).count).toBe(0);
  });

  it("the 1001st record removes the one written first", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    for (let i = 0; i <= 1000; i += 1) {
      vi.setSystemTime(1_000_000 + i);
      host.files.set(`/m/${i}.mp3`, id3([textFrame("TIT2", `t${i}`)]));
      await lookupLocalMetadata(entry(`/m/${i}.mp3`));
    }
    expect((await localMetadataStats()).count).toBe(1000);
    expect(await readCachedLocalMetadata(entry("/m/0.mp3"))).toBeNull();
    expect(await readCachedLocalMetadata(entry("/m/1.mp3"))).toEqual({ title: "t1" });
  }, 60_000);

  it("removes records older than the age limit and counts lyric and artwork bytes", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2026-01-01T00:00:00Z"));
    host.files.set("/m/old.mp3", id3([usltFrame("旧")]));
    await lookupLocalMetadata(entry("/m/old.mp3"));
    vi.setSystemTime(new Date("2026-01-25T00:00:00Z"));
    host.files.set("/m/new.mp3", id3([apicFrame("image/jpeg", new Uint8Array(5)), usltFrame("ab")]));
    await lookupLocalMetadata(entry("/m/new.mp3"));
    vi.setSystemTime(new Date("2026-02-01T00:00:00Z"));
    expect(await localMetadataStats()).toEqual({ count: 2, artworkBytes: 5, lyricBytes: 5, totalBytes: 10 });
    await removeStaleLocalMetadata();
    expect(await readCachedLocalMetadata(entry("/m/old.mp3"))).toBeNull();
    expect(await readCachedLocalMetadata(entry("/m/new.mp3"))).not.toBeNull();
    await clearLocalMetadataCache();
    expect((await localMetadataStats()).count).toBe(0);
    expect(URL.revokeObjectURL).toHaveBeenCalled();
  });
});
