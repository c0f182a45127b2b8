import { useCallback, useEffect, useMemo, useRef, useState, type HTMLAttributes } from "react";
import { GripVertical, ListMinus, Play, RefreshCw } from "lucide-react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { describeError, FavoriteApi, playlistCover, PlaylistApi, queryKeys, type Song } from "../client";
import {
  asCloudSongs,
  canEditLibrary,
  playerStore,
  roleLabel,
  useCurrentSpaceId,
  usePlaylistDetailStore,
  useSpaceStore,
} from "../state";
import { IconButton, ImageWithPlaceholder, PageMessages } from "../widgets";
import "../assets/library.css";
import "../assets/music.css";
import { SongBatchBar } from "./song-batch-bar";
import { useSongMenu } from "./song-menu";
import { useOfflineRows } from "./offline-marks";
import { OfflineSaveButton } from "./offline-save-button";
import { SongTable } from "./song-table";
import { filterSongs } from "./song-order";
import { useLibraryActions } from "./use-library-actions";
import { useSongView } from "./use-song-view";
import { playlistDetailKey, usePlaylistReorder } from "./use-playlist-reorder";

/** One playlist: play, filter, remove songs and reorder them by dragging rows or with Alt+↑/↓. */
export function PlaylistDetailPage() {
  const playlistId = usePlaylistDetailStore((s) => s.playlistId);
  if (playlistId === null) {
    return (
      <section className="library-page playlist-detail-page">
        <p className="library-status">没有找到要展示的歌单，请从“我的音乐”重新进入。</p>
      </section>
    );
  }
  return <PlaylistDetail key={playlistId} playlistId={playlistId} />;
}

function PlaylistDetail({ playlistId }: { playlistId: number }) {
  const client = useQueryClient();
  const spaceId = useCurrentSpaceId();
  const role = useSpaceStore((s) => s.role);
  const [filter, setFilter] = useState("");
  const [error, setError] = useState("");
  const [success, setSuccess] = useState("");
  const clearTexts = useCallback(() => {
    setError("");
    setSuccess("");
  }, []);
  const messages = useMemo(() => ({ clear: clearTexts, success: setSuccess, error: setError }), [clearTexts]);

  const detail = useQuery({
    queryKey: playlistDetailKey(spaceId, playlistId),
    queryFn: () => PlaylistApi.detail(playlistId),
  });
  const favorites = useQuery({
    queryKey: queryKeys.favorites("library-status", spaceId),
    queryFn: () => FavoriteApi.list({ pageNum: 1, pageSize: 500 }),
  });
  const favoriteIds = useMemo(
    () => new Set((favorites.data?.list ?? []).map((song) => song.id)),
    [favorites.data],
  );
  const actions = useLibraryActions(favoriteIds, messages);
  const songMenu = useSongMenu(messages, actions, favoriteIds);
  const offline = useOfflineRows();

  const playlist = detail.data ?? null;
  const songs = useMemo(() => playlist?.songs ?? [], [playlist]);
  const shown = useMemo(() => filterSongs(songs, filter), [songs, filter]);
  const filtering = filter.trim() !== "";
  // A sorted view leaves the stored order alone; rows are dragged in the stored order only.
  const view = useSongView("playlist-detail", shown);
  const sorted = view.sort.choice !== null;
  const reorder = usePlaylistReorder(spaceId, playlistId, songs, !filtering && !sorted, messages);
  // A row moved by keyboard is put back in the table by the new order, and takes the focus again there.
  const movedId = useRef<string | null>(null);
  useEffect(() => {
    const id = movedId.current;
    movedId.current = null;
    if (id) document.querySelector<HTMLElement>(`.playlist-detail-page tr[data-song-id="${id}"]`)?.focus();
  }, [songs]);

  function playFrom(index: number) {
    if (view.shown.length === 0) return;
    playerStore.getState().setQueueAndPlay(asCloudSongs(view.shown), index);
  }

  async function removeSong(song: Song) {
    clearTexts();
    try {
      await PlaylistApi.removeSong(playlistId, song.id);
      setSuccess(`已从歌单移除「${song.title}」。`);
      void client.invalidateQueries({ queryKey: queryKeys.playlists() });
    } catch (failure) {
      setError(describeError(failure));
    }
  }

  function refresh() {
    clearTexts();
    void detail.refetch();
  }

  let body;
  if (detail.isPending && detail.fetchStatus !== "idle") body = <p className="library-status">加载中...</p>;
  else if (detail.isError) body = <p className="library-status library-error-text">{describeError(detail.error)}</p>;
  else if (!playlist) body = <p className="library-status">没有找到歌单详情。</p>;
  else {
    const handleTitle = filtering
      ? "搜索结果中暂不支持拖拽排序"
      : sorted
        ? "按列排序时不能拖拽，再次点击列标题可恢复歌单顺序"
        : "拖拽调整顺序";
    body = (
      <>
        <header className="detail-head">
          <ImageWithPlaceholder src={playlistCover(playlist)} kind="album" text={playlist.name} className="detail-art" />
          <div className="detail-head-text">
            <span className="detail-kind">歌单</span>
            <h1>{playlist.name}</h1>
            <p className="detail-intro">{playlist.description || "还没有描述"}</p>
            <ul className="detail-tags">
              <li>{`${songs.length} 首歌`}</li>
            </ul>
          </div>
        </header>
        <div className="library-toolbar">
          <button type="button" className="library-button" disabled={detail.isFetching} onClick={refresh}>
            <RefreshCw size={14} aria-hidden="true" /> {detail.isFetching ? "刷新中" : "刷新"}
          </button>
          <button
            type="button"
            className="library-button is-primary"
            disabled={view.shown.length === 0}
            onClick={() => offline.playAll(view.shown, () => playFrom(0))}
          >
            <Play size={14} aria-hidden="true" /> 播放全部
          </button>
          <OfflineSaveButton songs={songs} onError={setError} />
          {reorder.saving && <span className="playlist-saving">保存排序中...</span>}
          <input
            className="library-keyword"
            type="search"
            value={filter}
            placeholder="搜索歌单里的歌曲、歌手或专辑"
            aria-label="搜索歌单里的歌曲、歌手或专辑"
            onChange={(event) => setFilter(event.target.value)}
          />
        </div>
        <SongTable
          songs={view.shown}
          sort={view.sort}
          selection={view.selection}
          onMenu={(index, event) => songMenu.open(view.shown, index, event)}
          favoriteIds={favoriteIds}
          emptyText={songs.length > 0 ? "没有匹配的歌曲。" : "这个歌单还没有歌曲。"}
          rowTitle="双击播放"
          coverFallback
          onPlay={playFrom}
          onToggleFavorite={(song) => void actions.toggleFavorite(song)}
          onDownload={(song) => void actions.download(song)}
          leading={(song) => (
            <span
              className={reorder.canDrag ? "playlist-drag-handle" : "playlist-drag-handle is-disabled"}
              title={handleTitle}
              role="img"
              aria-label={handleTitle}
              draggable={reorder.canDrag}
              onDragStart={(event) => reorder.start(song, event)}
              onDragEnd={reorder.end}
            >
              <GripVertical size={16} aria-hidden="true" />
            </span>
          )}
          actions={(song) => (
            <IconButton label="从歌单移除" onClick={() => void removeSong(song)}>
              <ListMinus size={16} aria-hidden="true" />
            </IconButton>
          )}
          rowProps={(song) => {
            const id = String(song.id);
            const marks = [reorder.dragged === id && "is-dragged", reorder.over === id && "is-drop-target"];
            return {
              className: marks.filter(Boolean).join(" ") || undefined,
              "data-song-id": id,
              "aria-keyshortcuts": reorder.canDrag ? "Alt+ArrowUp Alt+ArrowDown" : undefined,
              onKeyDown: (event) => {
                if (!event.altKey || (event.key !== "ArrowUp" && event.key !== "ArrowDown")) return;
                event.preventDefault();
                if (reorder.step(song, event.key === "ArrowUp" ? -1 : 1)) movedId.current = id;
              },
              onDragEnter: (event) => reorder.enter(song, event),
              onDragOver: (event) => reorder.enter(song, event),
              onDragLeave: (event) => reorder.leave(song, event),
              onDrop: (event) => void reorder.drop(song, event),
            } as HTMLAttributes<HTMLElement>;
          }}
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
  }

  return (
    <section className="library-page playlist-detail-page">
      <PageMessages success={success} error={error} />
      {role === "VIEWER" && (
        <p className="library-readonly">{`当前空间角色为「${roleLabel(role)}」：只读限制的是音乐库编辑，你仍可以调整自己的歌单。`}</p>
      )}
      {body}
      {songMenu.element}
    </section>
  );
}
