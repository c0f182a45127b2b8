import { describe, expect, it } from "vitest";
import { convertFileSrc } from "./file-src";

describe("convertFileSrc", () => {
  it.each([
    ["/home/me/music/a.mp3", "sonwick-file://localhost/%2Fhome%2Fme%2Fmusic%2Fa.mp3"],
    ["/音乐/周杰伦 - 晴天.flac", "sonwick-file://localhost/%2F%E9%9F%B3%E4%B9%90%2F%E5%91%A8%E6%9D%B0%E4%BC%A6%20-%20%E6%99%B4%E5%A4%A9.flac"],
    ["/tmp/a?b#c%d.mp3", "sonwick-file://localhost/%2Ftmp%2Fa%3Fb%23c%25d.mp3"],
  ])("turns %s into an address of the local file scheme", (path, url) => {
    expect(convertFileSrc(path)).toBe(url);
  });

  it("round-trips through URL decoding", () => {
    const path = "/音乐/odd name (1)&x=2.mp3";
    const url = new URL(convertFileSrc(path));
    expect(decodeURIComponent(url.pathname.slice(1))).toBe(path);
  });
});
