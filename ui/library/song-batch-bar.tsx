import { useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { describeError, FavoriteApi, queryKeys, SongApi, type Song } from "../client";
import { isDesktop } from "../host";
import { asCloudSongs, downloadSong, playerStore, useDownloadHistoryStore } from "../state";
import { AddToPlaylistDialog } from "./add-to-playlist-dialog";
import { dropDeletedFromQueue, useCatalogueChanged } from "./catalogue-changes";
import { DialogFrame } from "./dialog-frame";
import { useOfflineRows } from "./offline-marks";
import type { LibraryMessages } from "./use-library-actions";
import { usePlaylistPicker } from "./use-playlist-picker";

export interface SongBatchBarProps {
  /** The selected songs in the list's order. */
  songs: Song[];
  favoriteIds: ReadonlySet<number>;
  /** Editors also delete. */
  canEdit: boolean;
  messages: LibraryMessages;
  onClear(): void;
}

/** Asks before the selected songs are deleted from the space. */
function DeleteSongsDialog({ songs, onClose, onDone }: { songs: Song[]; onClose(): void; onDone(text: string): void }) {
  const changed = useCatalogueChanged();
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");

  async function confirm() {
    setSaving(true);
    setError("");
    let deleted = 0;
    try {
      for (const song of songs) {
        await SongApi.remove(song.id);
        dropDeletedFromQueue({ kind: "song", id: song.id });
        deleted += 1;
      }
      onDone(`已删除 ${deleted} 首歌曲`);
      onClose();
    } catch (failure) {
      setError(deleted > 0 ? `已删除 ${deleted} 首，其余删除失败：${describeError(failure)}` : describeError(failure));
    } finally {
      setSaving(false);
      if (deleted > 0) changed();
    }
  }

  return (
    <DialogFrame
      title="删除歌曲"
      busy={saving}
      onDismiss={onClose}
      error={error}
      danger
      actions={
        <button type="button" className="library-button is-danger" disabled={saving} onClick={() => void confirm()}>
          {saving ? "删除中..." : "确认删除"}
        </button>
      }
    >
      <p>{`确定删除选中的 ${songs.length} 首歌曲吗？删除后会从当前空间移除。`}</p>
    </DialogFrame>
  );
}

/** The actions for the selected rows of a song table, shown while rows are selected. */
export function SongBatchBar({ songs, favoriteIds, canEdit, messages, onClear }: SongBatchBarProps) {
  const client = useQueryClient();
  const playlists = usePlaylistPicker();
  const [dialog, setDialog] = useState<"playlist" | "delete" | null>(null);
  const [busy, setBusy] = useState(false);
  const offline = useOfflineRows();
  if (songs.length === 0) return null;

  const queued = () => asCloudSongs(songs);

  async function favorite() {
    messages.clear();
    setBusy(true);
    try {
      for (const song of songs) if (!favoriteIds.has(song.id)) await FavoriteApi.add(song.id);
      messages.success(`已收藏 ${songs.length} 首歌曲`);
    } catch (error) {
      messages.error(describeError(error));
    } finally {
      setBusy(false);
      await client.invalidateQueries({ queryKey: queryKeys.favorites() });
    }
  }

  async function download() {
    messages.clear();
    setBusy(true);
    let saved = 0;
    try {
      for (const song of songs) {
        const record = await downloadSong(song);
        if (record) {
          useDownloadHistoryStore.getState().addRecord(record);
          saved += 1;
        }
      }
      if (saved > 0) messages.success(`已保存 ${saved} 首歌曲到本地`);
      else messages.success(isDesktop() ? "已取消下载" : `已开始下载 ${songs.length} 首歌曲`);
    } catch (error) {
      messages.error(describeError(error));
    } finally {
      setBusy(false);
    }
  }

  const buttons: { label: string; action(): void; danger?: boolean }[] = [
    { label: "播放所选", action: () => offline.playAll(songs, () => playerStore.getState().setQueueAndPlay(queued(), 0)) },
    { label: "下一首播放", action: () => offline.playNext(songs) },
    { label: "加入播放队列", action: () => offline.appendToQueue(songs) },
    { label: "加入歌单", action: () => setDialog("playlist") },
    { label: "收藏", action: () => void favorite() },
    { label: "下载", action: () => void download() },
    ...(canEdit ? [{ label: "删除", action: () => setDialog("delete"), danger: true }] : []),
  ];

  return (
    <>
      <div className="library-batch-bar" role="toolbar" aria-label="所选歌曲的操作">
        <span className="library-batch-count">{`已选择 ${songs.length} 首`}</span>
        {buttons.map((button) => (
          <button
            key={button.label}
            type="button"
            className={button.danger ? "library-button is-danger" : "library-button"}
            disabled={busy}
            onClick={button.action}
          >
            {button.label}
          </button>
        ))}
        <button type="button" className="library-button" onClick={onClear}>
          取消选择
        </button>
      </div>
      {dialog === "playlist" && (
        <AddToPlaylistDialog
          songs={songs}
          playlists={playlists.data}
          loading={playlists.isPending}
          loadError={playlists.error}
          onClose={() => setDialog(null)}
          onAdded={messages.success}
        />
      )}
      {dialog === "delete" && (
        <DeleteSongsDialog
          songs={songs}
          onClose={() => setDialog(null)}
          onDone={(text) => {
            onClear();
            messages.success(text);
          }}
        />
      )}
    </>
  );
}
