// Planning a queue of 2,000 items against a snapshot of 5,000 songs, 100
// singers and 100 albums: the name maps against the plain first-match loop.
//
//   npx vitest bench --config ui/vitest.config.ts ui/upload/plan.bench.ts --run
import { bench, describe } from "vitest";
import { sameName } from "../client";
import { planUploadItem, type LibrarySnapshot } from "./plan";

const singers = Array.from({ length: 100 }, (_, i) => ({ id: i + 1, name: `歌手 ${i}` }));
const albums = Array.from({ length: 100 }, (_, i) => ({ id: 1000 + i, title: `专辑 ${i}`, singerId: (i % 100) + 1 }));
const songs = Array.from({ length: 5000 }, (_, i) => ({
  id: 10_000 + i,
  title: `Song ${i}`,
  singerName: `歌手 ${i % 100}`,
  albumTitle: `专辑 ${i % 100}`,
}));
// Half of the queue are songs already there (in other spelling), half are new.
const items = Array.from({ length: 2000 }, (_, i) => ({
  title: i % 2 ? ` song ${i * 2} ` : `New ${i}`,
  singer: `歌手 ${i % 150}`,
  album: i % 3 ? `专辑 ${i % 100}` : "",
}));

function loopPlan(title: string, singer: string, album: string, snapshot: LibrarySnapshot): string {
  const song = snapshot.songs.find(
    (s) =>
      sameName(s.title, title) &&
      sameName(s.singerName ?? "", singer) &&
      (album.trim() === "" || sameName(s.albumTitle || s.albumName || "", album)),
  );
  if (song) return "skip";
  const singerMatch = snapshot.singers.find((s) => sameName(s.name, singer));
  const albumMatch = album.trim() === "" || snapshot.albums.find((a) => sameName(a.title, album) && (!singerMatch || a.singerId === singerMatch.id));
  return singerMatch && albumMatch ? "reuse" : "create";
}

describe("plan 2,000 items against 5,000 songs", () => {
  bench("planUploadItem (name maps, built per snapshot)", () => {
    const snapshot: LibrarySnapshot = { singers, albums, songs };
    for (const item of items) planUploadItem(item.title, item.singer, item.album, "ready", snapshot);
  });
  bench("plain first-match loop", () => {
    const snapshot: LibrarySnapshot = { singers, albums, songs };
    for (const item of items) loopPlan(item.title, item.singer, item.album, snapshot);
  }, { iterations: 3 });
});
