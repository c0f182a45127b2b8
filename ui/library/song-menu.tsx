import { useCallback, useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { describeError, PlaylistApi, queryKeys, type Playlist, type Song } from "../client";
import { asCloudSongs, playerStore, useCurrentSpaceId } from "../state";
import { LibraryMenu, type MenuEntry } from "./library-menu";
import { useOfflineRows } from "./offline-marks";
import { offlineSongEntries } from "./offline-save-button";
import { PlaylistEditor } from "./playlist-dialogs";
import type { LibraryMessages } from "./use-library-actions";
import { usePlaylistPicker } from "./use-playlist-picker";

/**
 * "加入歌单" as a submenu: the space's playlists, then "新建歌单…", which
 * opens the playlist editor and puts the songs into the new playlist.
 */
export function useAddToPlaylistMenu(messages: LibraryMessages) {
  const client = useQueryClient();
  const spaceId = useCurrentSpaceId();
  const picker = usePlaylistPicker();
  const [creating, setCreating] = useState<Song[] | null>(null);

  async function add(playlist: Playlist, songs: Song[]) {
    messages.clear();
    try {
      await PlaylistApi.addSongs(
        playlist.id,
        songs.map((song) => song.id),
      );
      messages.success(
        songs.length === 1
          ? `已将「${songs[0].title}」加入歌单「${playlist.name}」`
          : `已将 ${songs.length} 首歌曲加入歌单「${playlist.name}」`,
      );
      await client.invalidateQueries({ queryKey: queryKeys.playlists() });
    } catch (failure) {
      messages.error(describeError(failure));
    }
  }

  function entry(songs: Song[]): MenuEntry {
    return {
      label: "加入歌单",
      action: () => undefined,
      submenu: [
        ...(picker.data ?? []).map((playlist) => ({ label: playlist.name, action: () => void add(playlist, songs) })),
        { label: "新建歌单…", action: () => setCreating(songs) },
      ],
    };
  }

  const dialog = creating && (
    <PlaylistEditor
      target={{ mode: "create" }}
      spaceId={spaceId}
      addSongs={creating}
      onClose={() => setCreating(null)}
      onSaved={messages.success}
    />
  );
  return { entry, dialog };
}

interface SongMenuState {
  songs: Song[];
  index: number;
  x: number;
  y: number;
}

/** What a row's menu does with one song; the page's own favourite and download actions. */
export interface SongMenuActions {
  toggleFavorite(song: Song): void | Promise<void>;
  download(song: Song): void | Promise<void>;
}

/** The context menu of a song row on the pages without editing entries. */
export function useSongMenu(messages: LibraryMessages, actions: SongMenuActions, favoriteIds: ReadonlySet<number>) {
  const [menu, setMenu] = useState<SongMenuState | null>(null);
  const close = useCallback(() => setMenu(null), []);
  const playlists = useAddToPlaylistMenu(messages);
  const offline = useOfflineRows();

  function open(songs: Song[], index: number, event: { clientX: number; clientY: number }) {
    setMenu({ songs, index, x: event.clientX, y: event.clientY });
  }

  function entries({ songs, index }: SongMenuState): MenuEntry[] {
    const song = songs[index];
    const playFrom = (start: number) => playerStore.getState().setQueueAndPlay(asCloudSongs(songs), start);
    return [
      { label: "播放", action: () => offline.play(songs, index, playFrom) },
      { label: "下一曲播放", action: () => offline.playNext([song]) },
      { label: "加入播放队列", action: () => offline.appendToQueue([song]) },
      playlists.entry([song]),
      { label: favoriteIds.has(song.id) ? "取消收藏" : "收藏", action: () => void actions.toggleFavorite(song) },
      { label: "下载", action: () => void actions.download(song) },
      ...offlineSongEntries(song, offline.saved(song), messages.error),
    ];
  }

  const element = (
    <>
      {menu && <LibraryMenu x={menu.x} y={menu.y} entries={entries(menu)} onClose={close} />}
      {playlists.dialog}
    </>
  );
  return { open, element };
}
