import { fireEvent, render, renderHook, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBaseUrl, useServiceReachability, type Song } from "../client";
import type { OfflineSongEntry } from "../host";
import { NONE_SAVED_OFFLINE_TEXT, NOT_SAVED_OFFLINE_TEXT, offlineKey, playerStore, songVersion, SpaceStore, useOfflineSongsStore } from "../state";
import { installFakeHost, type FakeHost } from "../state/fake-host";
import { offlineQueue, useOfflineRows } from "./offline-marks";
import { SongTable } from "./song-table";

const SERVICE = "http://music.test";
const songs = [1, 2, 3, 4].map((id) => ({ id, title: `歌曲${id}`, fileSize: 1000 * id, duration: 180 }) as Song);
const savedIds = new Set([1, 3, 4]);

let host: FakeHost;

function entry(song: Song): OfflineSongEntry {
  return { name: `${song.id}-x`, service: SERVICE, space: "3", songId: song.id, version: songVersion(song), size: 1000 };
}

function renderTable(onPlay = vi.fn()) {
  render(<SongTable songs={songs} favoriteIds={new Set()} onPlay={onPlay} onToggleFavorite={vi.fn()} onDownload={vi.fn()} />);
  return onPlay;
}

function row(title: string): HTMLElement {
  return screen.getByText(title).closest("tr")!;
}

beforeEach(() => {
  host = installFakeHost();
  setBaseUrl(SERVICE);
  SpaceStore.setState({ currentSpaceId: 3 });
  const saved = new Map(songs.filter((song) => savedIds.has(song.id)).map((song) => [offlineKey(SERVICE, "3", song.id), entry(song)]));
  useOfflineSongsStore.setState({ saved, size: 3000, saving: null, message: "" });
});

afterEach(() => {
  useServiceReachability.setState({ serviceReachable: true });
  host.remove();
});

describe("the queue of a play while offline", () => {
  const saved = (id: number) => savedIds.has(id);
  it.each([
    ["a saved song starts the saved songs from it", 2, { songs: [1, 3, 4], index: 1 }],
    ["the first saved song", 0, { songs: [1, 3, 4], index: 0 }],
    ["a song not saved plays nothing", 1, null],
  ])("%s", (_case, index, expected) => {
    expect(offlineQueue([1, 2, 3, 4], index, saved)).toEqual(expected);
  });
});

describe("song tables and the songs saved for offline", () => {
  it("marks the saved songs and plays as the page does while the service answers", () => {
    const onPlay = renderTable();
    expect(screen.getAllByLabelText("已离线保存")).toHaveLength(3);
    expect(row("歌曲2").className).not.toContain("is-offline-unavailable");
    fireEvent.doubleClick(row("歌曲2"));
    expect(onPlay).toHaveBeenCalledWith(1);
  });

  it("while offline, dims the songs not saved, answers their double click with the message and queues only saved songs", () => {
    useServiceReachability.setState({ serviceReachable: false });
    const onPlay = renderTable();
    expect(row("歌曲2").className).toContain("is-offline-unavailable");
    expect(row("歌曲3").className).not.toContain("is-offline-unavailable");
    fireEvent.doubleClick(row("歌曲2"));
    expect(useOfflineSongsStore.getState().message).toBe(NOT_SAVED_OFFLINE_TEXT);
    fireEvent.doubleClick(row("歌曲3"));
    expect(onPlay).not.toHaveBeenCalled();
    expect(playerStore.getState().queue.map((song) => song.id)).toEqual([1, 3, 4]);
    expect(playerStore.getState().currentSong).toMatchObject({ id: 3, sourceType: "cloud" });
  });

  it("while offline, 播放全部 starts the saved songs from the first of them", () => {
    useServiceReachability.setState({ serviceReachable: false });
    const online = vi.fn();
    const { result } = renderHook(() => useOfflineRows());
    result.current.playAll([songs[1], songs[2], songs[3]], online);
    expect(online).not.toHaveBeenCalled();
    expect(playerStore.getState().queue.map((song) => song.id)).toEqual([3, 4]);
    expect(playerStore.getState().currentSong).toMatchObject({ id: 3 });
  });

  it.each([
    ["one song", [songs[1]], NOT_SAVED_OFFLINE_TEXT],
    ["several songs", [songs[1], { ...songs[0], id: 9, title: "歌曲9" }], NONE_SAVED_OFFLINE_TEXT],
  ])("while offline, 播放全部 of %s none of which is saved plays nothing and says so", (_case, list, text) => {
    useServiceReachability.setState({ serviceReachable: false });
    const before = playerStore.getState().queue;
    const online = vi.fn();
    const { result } = renderHook(() => useOfflineRows());
    result.current.playAll(list as Song[], online);
    expect(online).not.toHaveBeenCalled();
    expect(playerStore.getState().queue).toBe(before);
    expect(useOfflineSongsStore.getState().message).toBe(text);
  });

  it("while offline, songs put into the queue are the saved ones only", () => {
    useServiceReachability.setState({ serviceReachable: false });
    const ids = () => playerStore.getState().queue.map((song) => song.id);
    playerStore.getState().clearQueue();
    const { result } = renderHook(() => useOfflineRows());
    result.current.appendToQueue(songs);
    expect(ids()).toEqual([1, 3, 4]);
    result.current.playNext([songs[1]]);
    expect(useOfflineSongsStore.getState().message).toBe(NOT_SAVED_OFFLINE_TEXT);
    expect(ids()).toEqual([1, 3, 4]);
  });
});
