import { useState } from "react";
import { describeError, SongApi, type Song, type SongUpdate } from "../client";
import { useCatalogueChanged } from "./catalogue-changes";
import { DialogFrame } from "./dialog-frame";

export interface RenameDialogProps {
  song: Song;
  onClose(): void;
  onDone(text: string): void;
}

/** Whether "保存名称" can be pressed. */
export function canRename(name: string, title: string, saving: boolean): boolean {
  const trimmed = name.trim();
  return !saving && trimmed !== "" && trimmed !== (title ?? "").trim();
}

/** The update that renames a song and keeps everything else it has. */
export function renameBody(song: Song, title: string): SongUpdate {
  return {
    title: title.trim(),
    singerId: song.singerId != null ? String(song.singerId) : undefined,
    albumId: song.albumId != null ? String(song.albumId) : undefined,
    genre: song.genre,
    language: song.language,
  };
}

export function RenameDialog({ song, onClose, onDone }: RenameDialogProps) {
  const changed = useCatalogueChanged();
  const [name, setName] = useState(song.title ?? "");
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");

  async function save() {
    if (!canRename(name, song.title, saving)) return;
    setSaving(true);
    setError("");
    try {
      const body = renameBody(song, name);
      await SongApi.update(song.id, body);
      onClose();
      onDone(`已重命名为「${body.title}」`);
      changed();
    } catch (failure) {
      setError(describeError(failure));
    } finally {
      setSaving(false);
    }
  }

  return (
    <DialogFrame
      title="重命名歌曲"
      busy={saving}
      onDismiss={onClose}
      error={error}
      actions={
        <button
          type="button"
          className="library-button is-primary"
          disabled={!canRename(name, song.title, saving)}
          onClick={() => void save()}
        >
          {saving ? "保存中..." : "保存名称"}
        </button>
      }
    >
      <p className="library-hint">只修改歌曲在当前空间内显示的名称，不会替换音频文件。</p>
      <label className="edit-field">
        <span>歌曲名称</span>
        <input
          autoFocus
          value={name}
          onChange={(event) => setName(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") void save();
          }}
        />
      </label>
    </DialogFrame>
  );
}
