import { useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { X } from "lucide-react";
import { describeError, PlaylistApi, queryKeys, type Playlist, type Song } from "../client";
import { IconButton, SelectBox } from "../widgets";

export interface AddToPlaylistDialogProps {
  song: Song;
  playlists: Playlist[];
  onClose(): void;
  onAdded(text: string): void;
}

export function AddToPlaylistDialog({ song, playlists, onClose, onAdded }: AddToPlaylistDialogProps) {
  const client = useQueryClient();
  const [choice, setChoice] = useState(() => (playlists[0] ? String(playlists[0].id) : ""));
  const [error, setError] = useState("");
  const [saving, setSaving] = useState(false);
  const options = [{ value: "", label: "请选择" }, ...playlists.map((p) => ({ value: String(p.id), label: p.name }))];

  async function add() {
    if (!choice) {
      setError("请先选择一个歌单");
      return;
    }
    setSaving(true);
    setError("");
    try {
      await PlaylistApi.addSongs(Number(choice), [song.id]);
      onAdded(`已将「${song.title}」加入歌单`);
      onClose();
      await client.invalidateQueries({ queryKey: queryKeys.playlists() });
    } catch (failure) {
      setError(describeError(failure));
    } finally {
      setSaving(false);
    }
  }

  return (
    <div className="library-dialog-backdrop" onPointerDown={(event) => event.target === event.currentTarget && onClose()}>
      <div className="library-dialog" role="dialog" aria-modal="true" aria-labelledby="add-to-playlist-title">
        <header className="library-dialog-head">
          <h2 id="add-to-playlist-title">加入歌单</h2>
          <IconButton label="关闭" onClick={onClose}>
            <X size={16} aria-hidden="true" />
          </IconButton>
        </header>
        <p>{`将「${song.title}」加入当前空间的歌单。`}</p>
        {playlists.length === 0 ? (
          <p className="library-hint">当前空间还没有歌单，请先到“我的音乐”中新建歌单。</p>
        ) : (
          <SelectBox value={choice} options={options} onChange={setChoice} ariaLabel="选择歌单" />
        )}
        {error && (
          <p className="library-dialog-error" role="alert">
            {error}
          </p>
        )}
        <footer className="library-dialog-actions">
          <button type="button" className="library-button" onClick={onClose}>
            取消
          </button>
          <button
            type="button"
            className="library-button is-primary"
            disabled={playlists.length === 0 || saving}
            onClick={() => void add()}
          >
            {saving ? "加入中..." : "加入歌单"}
          </button>
        </footer>
      </div>
    </div>
  );
}
