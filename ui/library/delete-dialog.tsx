import { useState } from "react";
import { AlbumApi, describeError, SingerApi, SongApi } from "../client";
import { dropDeletedFromQueue, useCatalogueChanged } from "./catalogue-changes";
import { DialogFrame } from "./dialog-frame";

export type CatalogueTarget = { kind: "song" | "singer" | "album"; id: number; name: string };

const DELETES = {
  song: {
    title: "删除歌曲",
    text: (name: string) => `确定删除歌曲「${name}」吗？删除后会从当前空间移除。`,
    done: "歌曲已删除",
    remove: (id: number) => SongApi.remove(id),
  },
  singer: {
    title: "删除歌手",
    text: (name: string) => `确定删除歌手「${name}」吗？将同时删除该歌手下的所有专辑、歌曲和相关文件，此操作不可恢复。`,
    done: "歌手已删除",
    remove: (id: number) => SingerApi.remove(id),
  },
  album: {
    title: "删除专辑",
    text: (name: string) => `确定删除专辑「${name}」吗？将同时删除该专辑下的所有歌曲和相关文件，此操作不可恢复。`,
    done: "专辑已删除",
    remove: (id: number) => AlbumApi.remove(id),
  },
} as const;

export interface DeleteDialogProps {
  target: CatalogueTarget;
  onClose(): void;
  onDone(text: string): void;
  /** Called once the item is gone, so an editor open for it is reset and closed. */
  onDeleted?(target: CatalogueTarget): void;
}

export function DeleteDialog({ target, onClose, onDone, onDeleted }: DeleteDialogProps) {
  const changed = useCatalogueChanged();
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");
  const kind = DELETES[target.kind];

  async function confirm() {
    setSaving(true);
    setError("");
    try {
      await kind.remove(target.id);
      dropDeletedFromQueue(target);
      onDeleted?.(target);
      onDone(kind.done);
      onClose();
      changed();
    } catch (failure) {
      setError(describeError(failure));
    } finally {
      setSaving(false);
    }
  }

  return (
    <DialogFrame
      title={kind.title}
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
      <p>{kind.text(target.name)}</p>
    </DialogFrame>
  );
}
