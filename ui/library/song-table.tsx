import type { HTMLAttributes, MouseEvent, ReactNode } from "react";
import { Download, HardDriveDownload, Heart, Pause, Play } from "lucide-react";
import { formatDuration, songCover, type Song } from "../client";
import { isCloudSong, useCachedImage, usePlayerStore } from "../state";
import { IconButton, ImageWithPlaceholder, VirtualRows } from "../widgets";
import { useOfflineRows } from "./offline-marks";

export interface SongTableProps {
  songs: Song[];
  favoriteIds: ReadonlySet<number>;
  onPlay(index: number): void;
  onMenu?(index: number, event: MouseEvent): void;
  onToggleFavorite(song: Song): void;
  onDownload(song: Song): void;
  /** Text of an empty list. */
  emptyText?: string;
  /** Title of every row. */
  rowTitle?: string;
  /** A first cell before the song (a drag handle). */
  leading?(song: Song, index: number): ReactNode;
  /** Buttons after the row's own actions. */
  actions?(song: Song, index: number): ReactNode;
  /** Extra attributes of a row (drag and drop); `className` is added to the row's own. */
  rowProps?(song: Song, index: number): HTMLAttributes<HTMLElement>;
  /**
   * Show the record's own cover address while the service's cover loads or
   * after it failed (detail, favourites, playlist and search views); the
   * library page shows the placeholder instead.
   */
  coverFallback?: boolean;
}

function SongCover({ song, fallback }: { song: Song; fallback: boolean }) {
  const cover = songCover(song);
  const address = useCachedImage(cover.path) || (fallback ? cover.fallback : "");
  return <ImageWithPlaceholder src={address} kind="song" text={song.title} className="library-song-cover" />;
}

export function SongTable({
  songs,
  favoriteIds,
  onPlay,
  onMenu,
  onToggleFavorite,
  onDownload,
  emptyText = "当前空间还没有歌曲。",
  rowTitle = "双击播放，右键打开更多操作",
  leading,
  actions,
  rowProps,
  coverFallback = false,
}: SongTableProps) {
  const currentSong = usePlayerStore((s) => s.currentSong);
  const playing = usePlayerStore((s) => s.playing);
  const togglePlaying = usePlayerStore((s) => s.togglePlaying);
  const currentCloudId = isCloudSong(currentSong) ? currentSong?.id : null;
  const offline = useOfflineRows();
  const play = (index: number) => offline.play(songs, index, onPlay);

  if (songs.length === 0) return <p className="library-empty">{emptyText}</p>;
  return (
    <VirtualRows
      className="library-song-table"
      items={songs}
      columns={leading ? 6 : 5}
      rowKey={(song) => song.id}
      header={
        <tr>
          {leading && <th aria-label="排序" />}
          <th>歌曲</th>
          <th>歌手</th>
          <th>专辑</th>
          <th>时长</th>
          <th>操作</th>
        </tr>
      }
      renderRow={(song, index, measure) => {
        const isCurrent = currentCloudId === song.id;
        const favorite = favoriteIds.has(song.id);
        const extra = rowProps?.(song, index) ?? {};
        const rowClass =
          (isCurrent ? "library-song-row is-current" : "library-song-row") +
          (offline.unavailable(song) ? " is-offline-unavailable" : "");
        return (
          <tr
            {...extra}
            {...measure}
            key={song.id}
            className={extra.className ? `${rowClass} ${extra.className}` : rowClass}
            title={rowTitle}
            onDoubleClick={() => play(index)}
            onContextMenu={
              onMenu &&
              ((event) => {
                event.preventDefault();
                onMenu(index, event);
              })
            }
          >
            {leading && <td className="library-song-leading">{leading(song, index)}</td>}
            <td>
              <div className="library-song-title">
                <SongCover song={song} fallback={coverFallback} />
                <span>{song.title}</span>
                {offline.saved(song) && (
                  <span className="library-offline-mark" title="已离线保存" aria-label="已离线保存" role="img">
                    <HardDriveDownload size={13} aria-hidden="true" />
                  </span>
                )}
              </div>
            </td>
            <td>{song.singerName || "-"}</td>
            <td>{song.albumTitle || song.albumName || "-"}</td>
            <td className="library-duration">{formatDuration(song.duration)}</td>
            <td>
              <div className="library-row-actions" onDoubleClick={(event) => event.stopPropagation()}>
                <IconButton
                  label={isCurrent && playing ? "暂停" : "播放"}
                  onClick={() => (isCurrent ? togglePlaying() : play(index))}
                >
                  {isCurrent && playing ? <Pause size={16} aria-hidden="true" /> : <Play size={16} aria-hidden="true" />}
                </IconButton>
                <IconButton
                  label={favorite ? "取消收藏" : "收藏"}
                  active={favorite}
                  onClick={() => onToggleFavorite(song)}
                >
                  <Heart size={16} aria-hidden="true" fill={favorite ? "currentColor" : "none"} />
                </IconButton>
                <IconButton label="下载" onClick={() => onDownload(song)}>
                  <Download size={16} aria-hidden="true" />
                </IconButton>
                {actions?.(song, index)}
              </div>
            </td>
          </tr>
        );
      }}
    />
  );
}
