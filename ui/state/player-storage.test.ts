import { describe, expect, it } from "vitest";
import type { PlayerSong } from "./player-song";
import { snapshotText, type SnapshotSource } from "./player-storage";

const song = (id: number, extra: Partial<PlayerSong> = {}): PlayerSong => ({ id, sourceType: "cloud", title: `歌${id}`, duration: 200, ...extra });

describe("snapshot text", () => {
  it.each<[string, SnapshotSource]>([
    ["a plain queue", { currentSong: song(1), queue: [song(1), song(2)], currentIndex: 0, currentTime: 12.5, duration: 200 }],
    ["near the end", { currentSong: song(2), queue: [song(1), song(2)], currentIndex: 1, currentTime: 195, duration: 200 }],
    [
      "runtime fields and quotes",
      {
        currentSong: song(3, { lyricText: "x", coverUrl: "blob:1", title: 'a "b" \\ c' }),
        queue: [song(3, { lyricText: "x", browserObjectUrl: "blob:2" })],
        currentIndex: 0,
        currentTime: Number.NaN,
        duration: 0,
      },
    ],
  ])("is the record JSON would give: %s", (_, state) => {
    const text = snapshotText(state, state.currentSong!);
    const record = JSON.parse(text) as Record<string, unknown>;
    expect(Object.keys(record)).toEqual(["currentSong", "queue", "currentIndex", "currentTime", "duration", "spaceId", "savedAt"]);
    expect(text).toBe(JSON.stringify({ ...record }));
    expect(record.queue).toEqual(JSON.parse(JSON.stringify(state.queue.map(({ lyricText, browserObjectUrl, ...kept }) => kept))));
    expect(record.currentSong).not.toHaveProperty("lyricText");
    expect(record.currentSong).not.toHaveProperty("coverUrl");
  });

  it("encodes the queue once while only the position changes, and again for a new queue", () => {
    let reads = 0;
    const counted = song(1);
    Object.defineProperty(counted, "title", { enumerable: true, get: () => ((reads += 1), "歌1") });
    const queue = [counted, song(2)];
    const state = (currentTime: number, list = queue): SnapshotSource => ({ currentSong: song(2), queue: list, currentIndex: 1, currentTime, duration: 200 });
    snapshotText(state(1), song(2));
    snapshotText(state(2.5), song(2));
    snapshotText(state(4), song(2));
    expect(reads).toBe(1);
    const changed = JSON.parse(snapshotText(state(5, [...queue]), song(2))) as { currentTime: number; queue: PlayerSong[] };
    expect(reads).toBe(2);
    expect(changed.currentTime).toBe(5);
    expect(changed.queue.map((entry) => entry.title)).toEqual(["歌1", "歌2"]);
  });
});
