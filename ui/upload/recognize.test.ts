import { describe, expect, it } from "vitest";
import { fieldsFromEntry, inferTagsFromPath, recognizeEntry, type UploadMetadataMode } from "./recognize";

describe("inferTagsFromPath", () => {
  it.each([
    ["/m/Alpha - Beta - Gamma.mp3", "Alpha", "Beta", "Gamma", "ready"],
    ["/m/a_b - c.flac", "a b", "", "c", "ready"],
    ["/m/Ab-Cd - Ef.mp3", "Ab", "Cd", "Ef", "ready"],
    ["/m/A - B - C - D.mp3", "A", "B", "C - D", "ready"],
    ["/music/Alpha/Beta/01 track.mp3", "Alpha", "Beta", "01 track", "ready"],
    ["C:\\音乐\\周杰伦\\叶惠美\\晴天.flac", "周杰伦", "叶惠美", "晴天", "ready"],
    ["Music/solo.mp3", "", "", "solo", "needs-review"],
    ["solo.song.mp3", "", "", "solo.song", "needs-review"],
    ["/m/__陈奕迅___-__十年__.mp3", "陈奕迅", "", "十年", "ready"],
  ])("%s gives singer %s, album %s, title %s", (path, singer, album, title, verdict) => {
    expect(inferTagsFromPath(path)).toEqual({ singer, album, title, verdict });
  });
});

describe("recognition modes", () => {
  const entry = { path: "/m/Alpha/Beta/Alpha - Gamma.mp3" };
  it.each<[UploadMetadataMode, string, string, string]>([
    ["smart", "Gamma", "Alpha", ""],
    ["filename", "Gamma", "Alpha", ""],
    ["manual", "Alpha - Gamma", "", ""],
  ])("%s mode", (mode, title, singer, album) => {
    expect(recognizeEntry(entry, mode)).toMatchObject({ title, singer, album });
  });

  it.each<[string, Parameters<typeof fieldsFromEntry>[0], UploadMetadataMode, { albumTitle?: string; singerName?: string } | null, object]>([
    ["a sheet row wins over the file name", { path: "/w/songs/x - y.mp3", title: "晴天", singer: "周杰伦", album: "叶惠美" }, "smart", null, { title: "晴天", singer: "周杰伦", album: "叶惠美", status: "ready" }],
    ["a sheet row with an empty album cell has no album", { path: "/w/songs/单曲/x.mp3", title: "晴天", singer: "周杰伦", album: null }, "smart", null, { title: "晴天", singer: "周杰伦", album: "", status: "ready" }],
    ["an entry without a sheet row takes its folder as album", { path: "/w/周杰伦/单曲/x.mp3", title: null, singer: null, album: null }, "smart", null, { title: "x", singer: "周杰伦", album: "单曲" }],
    ["blank sheet cells fall back to the name", { path: "/w/songs/x - y.mp3", title: "  ", singer: null, album: "" }, "filename", null, { title: "y", singer: "x", album: "", status: "ready" }],
    ["manual mode is a conflict without a singer", { path: "/m/Alpha - Gamma.mp3" }, "manual", null, { title: "Alpha - Gamma", singer: "", status: "needs-review" }],
    ["manual mode with a sheet singer is ready", { path: "/m/x.mp3", singer: "王菲" }, "manual", null, { singer: "王菲", status: "ready" }],
    ["manual mode with an album intent is ready", { path: "/m/x.mp3" }, "manual", { albumTitle: "天空", singerName: "王菲" }, { title: "x", singer: "王菲", album: "天空", status: "ready" }],
    ["an album intent wins over the sheet", { path: "/m/x.mp3", singer: "甲", album: "乙" }, "smart", { albumTitle: "丙", singerName: "丁" }, { singer: "丁", album: "丙" }],
    ["an intent without singer keeps the recognised one", { path: "/m/A - B.mp3" }, "smart", { albumTitle: "丙" }, { singer: "A", album: "丙" }],
  ])("%s", (_name, entry, mode, intent, expected) => {
    expect(fieldsFromEntry(entry, mode, intent)).toMatchObject(expected);
  });

  it("names an entry without a file name by its last segment", () => {
    expect(fieldsFromEntry({ path: "/m/一首歌.mp3" }, "smart", null)).toMatchObject({
      fileName: "一首歌",
      fileSize: 0,
      modifiedAt: 0,
      fileFormat: "",
      lyricPath: "",
    });
  });
});
