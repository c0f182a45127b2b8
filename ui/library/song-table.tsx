import type { HTMLAttributes, KeyboardEvent, ReactNode } from "react";
import { Download, HardDriveDownload, Heart, Pause, Play } from "lucide-react";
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
import { useOfflineRows } from "./offline-marks";

export interface SongTableProps {
  songs: Song[];
  favoriteIds: ReadonlySet<number>;
  onPlay(index: number): void;
  /** A right click, or the menu key on a focused row: where the menu opens. */
  onMenu?(index: number, at: { clientX: number; clientY: number }): void;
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
/** ↑/↓ on a focused row move the focus to the row above or below it. */
function focusNeighbourRow(event: KeyboardEvent<HTMLElement>, index: number): boolean {
  if (event.altKey || event.ctrlKey || event.metaKey || (event.key !== "ArrowDown" && event.key !== "ArrowUp")) return false;
  const body = event.currentTarget.parentElement;
  const target = event.key === "ArrowDown" ? index + 1 : index - 1;
  const row = body?.querySelector<HTMLElement>(`tr[data-index="${target}"]`);
  if (!row) return false;
  row.focus();
  return true;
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
  sort,
  selection,
}: SongTableProps) {
  const currentSong = usePlayerStore((s) => s.currentSong);
  const playing = usePlayerStore((s) => s.playing);
  const togglePlaying = usePlayerStore((s) => s.togglePlaying);
  const currentCloudId = isCloudSong(currentSong) ? currentSong?.id : null;
  const offline = useOfflineRows();
  const play = (index: number) => offline.play(songs, index, onPlay);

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
        const rowClass = [
          "library-song-row",
          isCurrent && "is-current",
          selected && "is-selected",
          offline.unavailable(song) && "is-offline-unavailable",
        ]
          .filter(Boolean)
          .join(" ");
        return (
          <tr
            {...extra}
            {...measure}
            key={song.id}
            className={extra.className ? `${rowClass} ${extra.className}` : rowClass}
            title={rowTitle}
            aria-selected={selection ? selected : undefined}
            tabIndex={0}
            onClick={selection && ((event) => selection.onRowClick(song.id, event))}
            onDoubleClick={() => play(index)}
            onKeyDown={(event) => {
              extra.onKeyDown?.(event);
              if (event.defaultPrevented || event.target !== event.currentTarget) return;
              if (event.key === "Enter") {
                event.preventDefault();
                play(index);
              } else if (event.key === "ContextMenu" || (event.shiftKey && event.key === "F10")) {
                if (!onMenu) return;
                event.preventDefault();
                const box = event.currentTarget.getBoundingClientRect();
                onMenu(index, { clientX: box.left + 24, clientY: box.bottom });
              } else if (focusNeighbourRow(event, index)) event.preventDefault();
            }}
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
  if (!selection) return table;
  return (
    <div className="library-song-frame" tabIndex={-1} onKeyDown={selection.onListKeyDown}>
      {table}
    </div>
  );
}
