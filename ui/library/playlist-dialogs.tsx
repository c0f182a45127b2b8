import { useEffect, useId, useRef, useState, type ReactNode } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { X } from "lucide-react";
import { describeError, playlistCover, PlaylistApi, queryKeys, type Playlist, type Song } from "../client";
import { IconButton, ImageWithPlaceholder, useEscapeLayer } from "../widgets";

/** Closed, or open for a new playlist or for an existing one. */
export type PlaylistEditorTarget = { mode: "create" } | { mode: "edit"; playlist: Playlist };

export interface PlaylistEditorProps {
  target: PlaylistEditorTarget;
  spaceId: number;
  onClose(): void;
  onSaved(text: string): void;
  /** Songs a new playlist starts with (from a song's menu). */
  addSongs?: Song[];
}

/** The dialog's backdrop; a press on it or Escape closes the dialog, unless it is busy. */
function Backdrop({ onClose, busy = false, children }: { onClose(): void; busy?: boolean; children: ReactNode }) {
  useEscapeLayer(true, onClose, busy);
  return (
    <div className="library-dialog-backdrop" onPointerDown={(event) => event.target === event.currentTarget && onClose()}>
      {children}
    </div>
  );
}

/** A temporary address of the chosen file, released when the choice changes or the dialog closes. */
function usePreview(file: File | null): string {
  const [address, setAddress] = useState("");
  useEffect(() => {
    if (!file) {
      setAddress("");
      return;
    }
    const url = URL.createObjectURL(file);
    setAddress(url);
    return () => URL.revokeObjectURL(url);
  }, [file]);
  return address;
}

/** Creates a playlist, or renames one and changes its description and cover. */
/** The new playlist's id in the service's answer, when it carries one. */
function createdId(answer: unknown): number | null {
  const id = answer && typeof answer === "object" ? (answer as { id?: unknown }).id : undefined;
  return typeof id === "number" && Number.isFinite(id) ? id : null;
}

export function PlaylistEditor({ target, spaceId, onClose, onSaved, addSongs }: PlaylistEditorProps) {
  const client = useQueryClient();
  const titleId = useId();
  const existing = target.mode === "edit" ? target.playlist : null;
  const [name, setName] = useState(existing?.name ?? "");
  const [description, setDescription] = useState(existing?.description ?? "");
  const [cover, setCover] = useState<File | null>(null);
  const [error, setError] = useState("");
  const [saving, setSaving] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);
  const preview = usePreview(cover);

  async function save() {
    const trimmedName = name.trim();
    const trimmedDescription = description.trim();
    if (!trimmedName) {
      setError("请输入歌单名称。");
      return;
    }
    setSaving(true);
    setError("");
    let changed = false;
    try {
      if (!existing) {
        const created = await PlaylistApi.create({ name: trimmedName, description: trimmedDescription || undefined });
        changed = true;
        const id = createdId(created);
        if (addSongs && addSongs.length > 0 && id !== null) {
          await PlaylistApi.addSongs(
            id,
            addSongs.map((song) => song.id),
          );
        }
        setName("");
        setDescription("");
        onSaved(addSongs && addSongs.length > 0 && id !== null ? `歌单已创建，已加入 ${addSongs.length} 首歌曲。` : "歌单已创建。");
      } else {
        // The cover goes first: a refused image leaves name and description as they were.
        if (cover) {
          await PlaylistApi.uploadCover(existing.id, cover);
          changed = true;
        }
        await PlaylistApi.update(existing.id, { name: trimmedName, description: trimmedDescription });
        changed = true;
        onSaved("歌单信息已更新。");
      }
      onClose();
    } catch (failure) {
      setError(describeError(failure));
    } finally {
      setSaving(false);
      if (changed) {
        void client.invalidateQueries({ queryKey: queryKeys.playlists() });
        if (existing) void client.invalidateQueries({ queryKey: queryKeys.playlists("detail", spaceId, existing.id) });
      }
    }
  }

  const shownCover = preview || (existing ? playlistCover(existing) : "");
  return (
    <Backdrop onClose={onClose} busy={saving}>
      <div className="library-dialog playlist-editor" role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <header className="library-dialog-head">
          <h2 id={titleId}>{existing ? "编辑歌单" : "新建歌单"}</h2>
          <IconButton label="关闭" onClick={onClose}>
            <X size={16} aria-hidden="true" />
          </IconButton>
        </header>
        <p className="library-hint">{existing ? "修改歌单名称、描述和封面。" : "创建一个当前空间维度下的歌单。"}</p>
        {existing && (
          <div className="playlist-editor-cover">
            <ImageWithPlaceholder src={shownCover} kind="album" text={existing.name} className="playlist-editor-art" />
            <div className="playlist-editor-cover-text">
              <button type="button" className="library-button" onClick={() => fileInput.current?.click()}>
                更换封面
              </button>
              <input
                ref={fileInput}
                type="file"
                accept="image/*"
                hidden
                aria-label="选择封面图片"
                onChange={(event) => {
                  setCover(event.target.files?.[0] ?? null);
                  setError("");
                  event.target.value = "";
                }}
              />
              <p className="library-hint">不上传封面时，默认使用歌单第一首歌的专辑封面。</p>
              {cover && <p className="playlist-editor-file">{cover.name}</p>}
            </div>
          </div>
        )}
        <label className="playlist-field">
          <span>歌单名称</span>
          <input
            className="library-keyword"
            value={name}
            placeholder="例如：夜间通勤"
            maxLength={100}
            onChange={(event) => {
              setName(event.target.value);
              setError("");
            }}
          />
        </label>
        <label className="playlist-field">
          <span>歌单描述</span>
          <textarea
            className="library-keyword"
            value={description}
            placeholder="可选"
            rows={3}
            onChange={(event) => {
              setDescription(event.target.value);
              setError("");
            }}
          />
        </label>
        {error && (
          <p className="library-dialog-error" role="alert">
            {error}
          </p>
        )}
        <footer className="library-dialog-actions">
          <button type="button" className="library-button" onClick={onClose}>
            取消
          </button>
          <button type="button" className="library-button is-primary" disabled={saving} onClick={() => void save()}>
            {saving ? "保存中..." : existing ? "保存歌单" : "创建歌单"}
          </button>
        </footer>
      </div>
    </Backdrop>
  );
}

export interface DeletePlaylistDialogProps {
  playlist: Playlist;
  onClose(): void;
  onDeleted(text: string): void;
}

/** Confirms deleting a playlist; while it runs nothing closes it. */
export function DeletePlaylistDialog({ playlist, onClose, onDeleted }: DeletePlaylistDialogProps) {
  const client = useQueryClient();
  const titleId = useId();
  const [error, setError] = useState("");
  const [deleting, setDeleting] = useState(false);
  const close = () => {
    if (!deleting) onClose();
  };

  async function confirm() {
    setDeleting(true);
    setError("");
    try {
      await PlaylistApi.delete(playlist.id);
      onClose();
      onDeleted("歌单已删除。");
      void client.invalidateQueries({ queryKey: queryKeys.playlists() });
    } catch (failure) {
      setError(describeError(failure));
      setDeleting(false);
    }
  }

  return (
    <Backdrop onClose={close} busy={deleting}>
      <div className="library-dialog" role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <header className="library-dialog-head">
          <h2 id={titleId}>删除歌单</h2>
          <IconButton label="关闭" onClick={close} disabled={deleting}>
            <X size={16} aria-hidden="true" />
          </IconButton>
        </header>
        <p>{`确定删除「${playlist.name}」吗？歌单内歌曲不会被删除。`}</p>
        {error && (
          <p className="library-dialog-error" role="alert">
            {error}
          </p>
        )}
        <footer className="library-dialog-actions">
          <button type="button" className="library-button" onClick={close} disabled={deleting}>
            取消
          </button>
          <button type="button" className="library-button is-danger" disabled={deleting} onClick={() => void confirm()}>
            {deleting ? "删除中..." : "确认删除"}
          </button>
        </footer>
      </div>
    </Backdrop>
  );
}
