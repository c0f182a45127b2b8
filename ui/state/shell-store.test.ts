import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { isPageId, litSidebarEntry, needsSignIn, restorePage, PAGE_IDS } from "./pages";
import { NOTICE_MS, restoreShell, useShellStore } from "./shell-store";
import { usePlaylistDetailStore, useSearchKeywordStore, readStoredPlaylistId, useDetailStore } from "./navigation-stores";

describe("page restore", () => {
  it.each<[string | null, string]>([
    [null, "library"],
    ["upload", "upload"],
    ["playlist-detail", "playlist-detail"],
    ["nowhere", "library"],
    ["", "library"],
  ])("stored %j opens %s", (stored, expected) => {
    if (stored !== null) localStorage.setItem("music.currentPage", stored);
    expect(restorePage()).toBe(expected);
    restoreShell();
    expect(useShellStore.getState()).toMatchObject({ page: expected, back: [], forward: [], notice: "" });
    expect(localStorage.getItem("music.currentPage")).toBe(expected);
  });

  it("knows thirteen pages with their sign-in rule and lit entry", () => {
    expect(PAGE_IDS).toHaveLength(13);
    expect(PAGE_IDS.filter((page) => !needsSignIn(page))).toEqual(["local-downloads", "skins", "settings"]);
    expect(litSidebarEntry("playlist-detail")).toBe("my-music");
    expect(litSidebarEntry("library-album-detail")).toBe("library");
    expect(litSidebarEntry("space-detail")).toBeNull();
    expect(isPageId("blue")).toBe(false);
  });
});

describe("shell store", () => {
  beforeEach(() => restoreShell());

  it("writes every page change and keeps the stacks", () => {
    const shell = useShellStore.getState();
    shell.onPageChange("my-music");
    shell.onPageChange("upload");
    useShellStore.getState().onGoBack();
    expect(useShellStore.getState()).toMatchObject({ page: "my-music", back: ["library"], forward: ["upload"] });
    expect(localStorage.getItem("music.currentPage")).toBe("my-music");
    useShellStore.getState().resetToPage("spaces");
    expect(useShellStore.getState()).toMatchObject({ page: "spaces", back: [], forward: [] });
  });

  it("stores the sidebar collapse", () => {
    useShellStore.getState().setSidebarCollapsed(true);
    expect(localStorage.getItem("music.sidebarCollapsed")).toBe("true");
    localStorage.setItem("music.sidebarCollapsed", "yes");
    restoreShell();
    expect(useShellStore.getState().sidebarCollapsed).toBe(false);
    expect(localStorage.getItem("music.sidebarCollapsed")).toBe("false");
  });

  describe("notice", () => {
    beforeEach(() => vi.useFakeTimers());
    afterEach(() => vi.useRealTimers());

    it("a notice set twice stays 4200 ms after the second", () => {
      useShellStore.getState().setNotice("一");
      vi.advanceTimersByTime(3000);
      useShellStore.getState().setNotice("二");
      vi.advanceTimersByTime(NOTICE_MS - 1);
      expect(useShellStore.getState().notice).toBe("二");
      vi.advanceTimersByTime(1);
      expect(useShellStore.getState().notice).toBe("");
    });

    it("dismissing clears at once", () => {
      useShellStore.getState().setNotice("提示");
      useShellStore.getState().dismissNotice();
      expect(useShellStore.getState().notice).toBe("");
    });
  });
});

describe("navigation targets", () => {
  it.each<[string | null, number | null]>([
    [null, null],
    ["12", 12],
    ["0", null],
    ["-3", null],
    ["abc", null],
    ["", null],
  ])("a stored playlist id %j reads as %s", (stored, expected) => {
    if (stored !== null) localStorage.setItem("music.playlistDetailId", stored);
    expect(readStoredPlaylistId()).toBe(expected);
  });

  it("openPlaylist and clear write and remove the key", () => {
    usePlaylistDetailStore.getState().openPlaylist(8);
    expect(localStorage.getItem("music.playlistDetailId")).toBe("8");
    usePlaylistDetailStore.getState().clear();
    expect(localStorage.getItem("music.playlistDetailId")).toBeNull();
    expect(usePlaylistDetailStore.getState().playlistId).toBeNull();
  });

  it.each<[string, string, string | null]>([
    ["  晴天 ", "晴天", "晴天"],
    ["   ", "", null],
  ])("setKeyword(%j)", (input, keyword, stored) => {
    localStorage.setItem("music.searchKeyword", "old");
    useSearchKeywordStore.getState().setKeyword(input);
    expect(useSearchKeywordStore.getState().keyword).toBe(keyword);
    expect(localStorage.getItem("music.searchKeyword")).toBe(stored);
  });

  it("DetailStore keeps one target", () => {
    useDetailStore.getState().openSinger({ id: 1, name: "歌手" });
    useDetailStore.getState().openAlbum({ id: 2, title: "专辑" });
    expect(useDetailStore.getState()).toMatchObject({ singer: null, album: { id: 2 } });
    useDetailStore.getState().clear();
    expect(useDetailStore.getState()).toMatchObject({ singer: null, album: null });
  });
});
