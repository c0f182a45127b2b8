import { describe, expect, it } from "vitest";
import type { Song } from "../client";
import { filterSongs, moveSong, orderIds } from "./song-order";

const four = [1, 2, 3, 4].map((id) => ({ id, title: `s${id}` }));
const ids = (list: { id: number }[] | null) => list?.map((song) => song.id) ?? null;

describe("moveSong", () => {
  it.each([
    ["the first of four onto the third", "1", "3", [2, 3, 1, 4]],
    ["the fourth onto the second", "4", "2", [1, 4, 2, 3]],
    ["the second onto the first", "2", "1", [2, 1, 3, 4]],
    ["the first onto the last", "1", "4", [2, 3, 4, 1]],
  ])("%s", (_, dragged, target, expected) => {
    expect(ids(moveSong(four, dragged, target))).toEqual(expected);
  });

  it.each([
    ["onto itself", "2", "2"],
    ["an unknown dragged row", "9", "2"],
    ["an unknown target", "2", "9"],
  ])("moves nothing %s", (_, dragged, target) => {
    expect(moveSong(four, dragged, target)).toBeNull();
  });

  it("leaves the given list as it was", () => {
    moveSong(four, "1", "3");
    expect(ids(four)).toEqual([1, 2, 3, 4]);
  });
});

describe("filterSongs", () => {
  const songs: Song[] = [
    { id: 1, title: "晴天", singerName: "周杰伦", albumTitle: "叶惠美" },
    { id: 2, title: "Harbor Night", singerName: "Blue Harbor" },
    { id: 3, title: "夜曲", albumName: "十一月的萧邦" },
    { id: 4, title: "无名" },
  ];
  it.each([
    ["", [1, 2, 3, 4]],
    ["   ", [1, 2, 3, 4]],
    ["  HARBOR ", [2]],
    ["周杰伦", [1]],
    ["叶惠", [1]],
    ["萧邦", [3]],
    ["不存在", []],
  ])("filter %j keeps %j", (filter, expected) => {
    expect(ids(filterSongs(songs, filter))).toEqual(expected);
  });
});

describe("orderIds", () => {
  it("leaves out entries without a numeric id", () => {
    expect(orderIds([{ id: 3 }, { id: "4" }, { id: Number.NaN }, { id: 1 }, { id: undefined }])).toEqual([3, 1]);
  });
});
