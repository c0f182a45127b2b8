import { useCallback, useEffect, useMemo, useState, type MouseEvent } from "react";
import { ListPlus, RefreshCw } from "lucide-react";
import { useQueryClient } from "@tanstack/react-query";
import { describeError, FavoriteApi, playlistCover, queryKeys, type Playlist, type Song } from "../client";
import {
  asCloudSongs,
  canEditLibrary,
  playerStore,
  roleLabel,
  useCurrentSpaceId,
  usePlaylistDetailStore,
  useSpaceStore,
  type PageId,
} from "../state";
import { ImageWithPlaceholder, PageMessages, onTabListKeyDown } from "../widgets";
import "../assets/library.css";
import "../assets/music.css";
import { LibraryMenu } from "./library-menu";
import { DeletePlaylistDialog, PlaylistEditor, type PlaylistEditorTarget } from "./playlist-dialogs";
import { SongBatchBar } from "./song-batch-bar";
import { useSongMenu } from "./song-menu";
import { allFavoriteSongs, OfflineSaveButton, offlinePlaylistEntries } from "./offline-save-button";
import { SongTable } from "./song-table";
import { useLibraryActions } from "./use-library-actions";
import { useSongView } from "./use-song-view";
import { useMyMusicData, useMyMusicTab, type MyMusicTab } from "./use-my-music";

export interface MyMusicPageProps {
  onPageChange(page: PageId): void;
}

interface PlaylistMenu {
  playlist: Playlist;
  x: number;
  y: number;
}

function PlaylistCard({ playlist, onOpen, onMenu }: { playlist: Playlist; onOpen(): void; onMenu(event: MouseEvent): void }) {
  return (
    <li>
      <button type="button" className="library-card library-card-album" onClick={onOpen}>
        <span
          className="playlist-card-cover"
          onContextMenu={(event) => {
            event.preventDefault();
            onMenu(event);
          }}
        >
          <ImageWithPlaceholder src={playlistCover(playlist)} kind="album" text={playlist.name} className="library-card-art" />
        </span>
        <span className="library-card-name">{playlist.name}</span>
        {typeof playlist.songCount === "number" && (
          <span className="library-card-detail">{`${playlist.songCount} 首歌`}</span>
        )}
      </button>
    </li>
  );
}

/** The member's favourites and the space's playlists. */
export function MyMusicPage({ onPageChange }: MyMusicPageProps) {
  const client = useQueryClient();
  const spaceId = useCurrentSpaceId();
  const role = useSpaceStore((s) => s.role);
  const [tab, setTab] = useMyMusicTab();
  const [keyword, setKeyword] = useState("");
  const [error, setError] = useState("");
  const [success, setSuccess] = useState("");
  const [editor, setEditor] = useState<PlaylistEditorTarget | null>(null);
  const [toDelete, setToDelete] = useState<Playlist | null>(null);
  const [menu, setMenu] = useState<PlaylistMenu | null>(null);
  const closeMenu = useCallback(() => setMenu(null), []);

  const clearTexts = useCallback(() => {
    setError("");
    setSuccess("");
  }, []);
  const data = useMyMusicData(spaceId, keyword);
  const favorites = data.favorites.data?.list ?? [];
  const playlists = data.playlists.data ?? [];
  const favoriteIds = useMemo(() => new Set(favorites.map((song) => song.id)), [favorites]);
  const messages = useMemo(() => ({ clear: clearTexts, success: setSuccess, error: setError }), [clearTexts]);
  const actions = useLibraryActions(favoriteIds, messages);
  const songMenu = useSongMenu(messages, actions, favoriteIds);
  const view = useSongView("favorites", favorites);

  // A scroll anywhere closes the playlist menu, like a press outside it.
  useEffect(() => {
    if (!menu) return;
    window.addEventListener("scroll", closeMenu, true);
    return () => window.removeEventListener("scroll", closeMenu, true);
  }, [menu, closeMenu]);

  async function removeFavorite(song: Song) {
    clearTexts();
    try {
      await FavoriteApi.remove(song.id);
      setSuccess(`已取消收藏「${song.title}」。`);
      void client.invalidateQueries({ queryKey: queryKeys.favorites() });
    } catch (failure) {
      setError(describeError(failure));
    }
  }

  function openPlaylist(playlist: Playlist) {
    usePlaylistDetailStore.getState().openPlaylist(playlist.id);
    clearTexts();
    onPageChange("playlist-detail");
  }

  function changeTab(next: MyMusicTab) {
    setMenu(null);
    setTab(next);
  }

  const current = tab === "favorites" ? data.favorites : data.playlists;
  let list;
  if (current.isPending && current.fetchStatus !== "idle") list = <p className="library-status">加载中...</p>;
  else if (current.isError) list = <p className="library-status library-error-text">{describeError(current.error)}</p>;
  else if (tab === "favorites")
    list = (
      <>
        <SongTable
          songs={view.shown}
          sort={view.sort}
          selection={view.selection}
          onMenu={(index, event) => songMenu.open(view.shown, index, event)}
          favoriteIds={favoriteIds}
          emptyText="当前空间还没有收藏歌曲。"
          rowTitle="双击播放"
          coverFallback
          onPlay={(index) => playerStore.getState().setQueueAndPlay(asCloudSongs(view.shown), index)}
          onToggleFavorite={(song) => void removeFavorite(song)}
          onDownload={(song) => void actions.download(song)}
        />
        <SongBatchBar
          songs={view.selected}
          favoriteIds={favoriteIds}
          canEdit={canEditLibrary(role)}
          messages={messages}
          onClear={view.selection.clear}
        />
      </>
    );
  else if (playlists.length === 0) list = <p className="library-empty">当前空间还没有歌单。</p>;
  else
    list = (
      <ul className="library-grid">
        {playlists.map((playlist) => (
          <PlaylistCard
            key={playlist.id}
            playlist={playlist}
            onOpen={() => openPlaylist(playlist)}
            onMenu={(event) => setMenu({ playlist, x: event.clientX, y: event.clientY })}
          />
        ))}
      </ul>
    );

  const favoriteCount = data.favorites.data ? (data.favorites.data.total ?? favorites.length) : favorites.length;
  return (
    <section className="library-page my-music-page">
      <header className="library-header">
        <h1>我的音乐</h1>
        <dl className="library-counts">
          <div>
            <dt>收藏歌曲</dt>
            <dd>{favoriteCount}</dd>
          </div>
          <div>
            <dt>歌单数量</dt>
            <dd>{playlists.length}</dd>
          </div>
        </dl>
      </header>

      <PageMessages success={success} error={error} />
      {role === "VIEWER" && (
        <p className="library-readonly">{`当前空间角色为「${roleLabel(role)}」：你可以浏览、播放、收藏和维护歌单，但不能上传或修改音乐库内容。`}</p>
      )}

      <div className="library-toolbar">
        <div className="library-tabs" role="tablist" onKeyDown={onTabListKeyDown}>
          {(["favorites", "playlists"] as const).map((next) => (
            <button
              key={next}
              type="button"
              role="tab"
              aria-selected={tab === next}
              tabIndex={tab === next ? 0 : -1}
              className={tab === next ? "library-tab is-active" : "library-tab"}
              onClick={() => changeTab(next)}
            >
              {next === "favorites" ? "收藏" : "歌单"}
            </button>
          ))}
        </div>
        <button
          type="button"
          className="library-button"
          disabled={current.isFetching}
          onClick={() => void current.refetch()}
        >
          <RefreshCw size={14} aria-hidden="true" /> {current.isFetching ? "刷新中" : "刷新"}
        </button>
        {tab === "favorites" && <OfflineSaveButton songs={favorites} load={allFavoriteSongs} onError={setError} />}
        {tab === "playlists" && (
          <button type="button" className="library-button is-primary" onClick={() => setEditor({ mode: "create" })}>
            <ListPlus size={14} aria-hidden="true" /> 新建歌单
          </button>
        )}
        <input
          className="library-keyword"
          type="search"
          value={keyword}
          placeholder="搜索当前分区"
          aria-label="搜索当前分区"
          onChange={(event) => setKeyword(event.target.value)}
        />
      </div>

      <div className="library-list">{list}</div>

      {menu && (
        <LibraryMenu
          x={menu.x}
          y={menu.y}
          onClose={closeMenu}
          entries={[
            { label: "编辑歌单", action: () => setEditor({ mode: "edit", playlist: menu.playlist }) },
            ...offlinePlaylistEntries(menu.playlist.id, setError),
            { label: "删除歌单", danger: true, action: () => setToDelete(menu.playlist) },
          ]}
        />
      )}
      {editor && (
        <PlaylistEditor target={editor} spaceId={spaceId} onClose={() => setEditor(null)} onSaved={setSuccess} />
      )}
      {toDelete && (
        <DeletePlaylistDialog playlist={toDelete} onClose={() => setToDelete(null)} onDeleted={setSuccess} />
      )}
      {songMenu.element}
    </section>
  );
}
