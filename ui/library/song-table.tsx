import type { HTMLAttributes, MouseEvent, ReactNode } from "react";
import { Download, Heart, Pause, Play } from "lucide-react";
import { formatDuration, songCover, type Song } from "../client";
import { isCloudSong, useCachedImage, usePlayerStore, type SongSortColumn } from "../state";
import {
  IconButton,
  ImageWithPlaceholder,
  SortHead,
  VirtualRows,
  type RowSelectionHandle,
  type SortChoiceHandle,
} from "../widgets";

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
  /** The page's sort choice: the column heads sort when given. */
  sort?: SortChoiceHandle<SongSortColumn>;
  /** The page's selected rows: rows are selected by click when given. */
  selection?: RowSelectionHandle;
}

const SORT_HEADS: { column: SongSortColumn; label: string }[] = [
  { column: "title", label: "歌曲" },
  { column: "singer", label: "歌手" },
  { column: "album", label: "专辑" },
  { column: "duration", label: "时长" },
];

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
  sort,
  selection,
}: SongTableProps) {
  const currentSong = usePlayerStore((s) => s.currentSong);
  const playing = usePlayerStore((s) => s.playing);
  const togglePlaying = usePlayerStore((s) => s.togglePlaying);
  const currentCloudId = isCloudSong(currentSong) ? currentSong?.id : null;

  if (songs.length === 0) return <p className="library-empty">{emptyText}</p>;
  const table = (
    <VirtualRows
      className="library-song-table"
      items={songs}
      columns={leading ? 6 : 5}
      rowKey={(song) => song.id}
      header={
        <tr>
          {leading && <th aria-label="排序" />}
          {SORT_HEADS.map((head) => (
            <SortHead key={head.column} {...head} sort={sort} />
          ))}
          <th>操作</th>
        </tr>
      }
      renderRow={(song, index, measure) => {
        const isCurrent = currentCloudId === song.id;
        const favorite = favoriteIds.has(song.id);
        const extra = rowProps?.(song, index) ?? {};
        const selected = selection?.isSelected(song.id) ?? false;
        const rowClass = ["library-song-row", isCurrent && "is-current", selected && "is-selected"].filter(Boolean).join(" ");
        return (
          <tr
            {...extra}
            {...measure}
            key={song.id}
            className={extra.className ? `${rowClass} ${extra.className}` : rowClass}
            title={rowTitle}
            aria-selected={selection ? selected : undefined}
            onClick={selection && ((event) => selection.onRowClick(song.id, event))}
            onDoubleClick={() => onPlay(index)}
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
              </div>
            </td>
            <td>{song.singerName || "-"}</td>
            <td>{song.albumTitle || song.albumName || "-"}</td>
            <td className="library-duration">{formatDuration(song.duration)}</td>
            <td>
              <div className="library-row-actions" onDoubleClick={(event) => event.stopPropagation()}>
                <IconButton
                  label={isCurrent && playing ? "暂停" : "播放"}
                  onClick={() => (isCurrent ? togglePlaying() : onPlay(index))}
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
  if (!selection) return table;
  return (
    <div className="library-song-frame" tabIndex={-1} onKeyDown={selection.onListKeyDown}>
      {table}
    </div>
  );
}
