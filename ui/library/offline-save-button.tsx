import { useState } from "react";
import { HardDriveDownload } from "lucide-react";
import { describeError, FavoriteApi, PlaylistApi, type Song } from "../client";
import { isDesktop } from "../host";
import { saveSongsOffline, unsaveSongsOffline, useOfflineSongsStore } from "../state";
import type { MenuEntry } from "./library-menu";
import { useOfflineRows } from "./offline-marks";

const FAVORITES_PAGE = 500;

/** Every song of the member's favourites, page after page. */
export async function allFavoriteSongs(): Promise<Song[]> {
  const songs: Song[] = [];
  for (let page = 1; ; page += 1) {
    const answer = await FavoriteApi.list({ pageNum: page, pageSize: FAVORITES_PAGE });
    songs.push(...answer.list);
    if (answer.list.length < FAVORITES_PAGE || songs.length >= answer.total) return songs;
  }
}

async function playlistSongs(playlistId: number): Promise<Song[]> {
  return (await PlaylistApi.detail(playlistId)).songs ?? [];
}

/** The playlist card menu's entries (its songs are read when one is chosen); desktop only. */
export function offlinePlaylistEntries(playlistId: number, onError: (text: string) => void): MenuEntry[] {
  if (!isDesktop()) return [];
  const run = (step: (songs: Song[]) => Promise<void>) => () =>
    void playlistSongs(playlistId)
      .then(step)
      .catch((failure: unknown) => onError(describeError(failure)));
  return [
    { label: "离线保存", action: run(saveSongsOffline) },
    { label: "取消离线保存", action: run(unsaveSongsOffline) },
  ];
}

/** A song row menu's entry: "离线保存" or "取消离线保存"; none outside the desktop app. */
export function offlineSongEntries(song: Song, saved: boolean, onError: (text: string) => void): MenuEntry[] {
  if (!isDesktop()) return [];
  const step = saved ? unsaveSongsOffline : saveSongsOffline;
  return [
    {
      label: saved ? "取消离线保存" : "离线保存",
      action: () => void step([song]).catch((failure: unknown) => onError(describeError(failure))),
    },
  ];
}

/** "离线保存" of a list, or "取消离线保存" once all of its songs are saved. */
export function useOfflineSaveEntry(songs: readonly Song[], load?: () => Promise<Song[]>, onError?: (text: string) => void) {
  const offline = useOfflineRows();
  const running = useOfflineSongsStore((state) => state.saving?.running ?? false);
  const allSaved = songs.length > 0 && songs.every((song) => offline.saved(song));
  return {
    available: isDesktop(),
    label: allSaved ? "取消离线保存" : "离线保存",
    busy: running && !allSaved,
    async action() {
      try {
        const list = load ? await load() : [...songs];
        if (allSaved) await unsaveSongsOffline(list);
        else await saveSongsOffline(list);
      } catch (failure) {
        onError?.(describeError(failure));
      }
    },
  };
}

/** The toolbar button of a list of songs (a playlist, the favourites); desktop only. */
export function OfflineSaveButton({
  songs,
  load,
  onError,
}: {
  songs: readonly Song[];
  load?: () => Promise<Song[]>;
  onError?(text: string): void;
}) {
  const entry = useOfflineSaveEntry(songs, load, onError);
  const [starting, setStarting] = useState(false);
  if (!entry.available) return null;
  return (
    <button
      type="button"
      className="library-button"
      disabled={entry.busy || starting || songs.length === 0}
      onClick={() => {
        setStarting(true);
        void entry.action().finally(() => setStarting(false));
      }}
    >
      <HardDriveDownload size={14} aria-hidden="true" /> {entry.label}
    </button>
  );
}
