import { useEffect, useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { X } from "lucide-react";
import { describeError, PlaylistApi, queryKeys, type Playlist, type Song } from "../client";
import { IconButton, SelectBox, useEscapeLayer } from "../widgets";

export interface AddToPlaylistDialogProps {
  /** One song, or the selected songs in their order. */
  songs: Song[];
  /** The picker's playlists; absent until the read has answered. */
  playlists: Playlist[] | undefined;
  /** The read is still on its way (the dialog may open before it answers). */
  loading?: boolean;
  /** The read failed; shown as such rather than as a space without playlists. */
  loadError?: unknown;
  onClose(): void;
  onAdded(text: string): void;
}

function firstId(playlists: Playlist[] | undefined): string {
  return playlists?.[0] ? String(playlists[0].id) : "";
}

/** What the dialog says it adds: the one song's title, or how many songs. */
function addedText(songs: Song[]): { line: string; done: string } {
  if (songs.length === 1) return { line: `将「${songs[0].title}」加入当前空间的歌单。`, done: `已将「${songs[0].title}」加入歌单` };
  return { line: `将选中的 ${songs.length} 首歌曲加入当前空间的歌单。`, done: `已将 ${songs.length} 首歌曲加入歌单` };
}

export function AddToPlaylistDialog({ songs, playlists, loading = false, loadError, onClose, onAdded }: AddToPlaylistDialogProps) {
  const client = useQueryClient();
  const [choice, setChoice] = useState(() => firstId(playlists));
  const [chosenByUser, setChosenByUser] = useState(false);
  const [error, setError] = useState("");
  const [saving, setSaving] = useState(false);
  const list = playlists ?? [];
  const options = [{ value: "", label: "请选择" }, ...list.map((p) => ({ value: String(p.id), label: p.name }))];
  const failed = !playlists && !loading && loadError !== undefined && loadError !== null;
  const ready = !!playlists && list.length > 0;
  useEscapeLayer(true, onClose, saving);
  const texts = addedText(songs);

  // The playlists arrived after the dialog opened: start on the first, as when they were there at once.
  useEffect(() => {
    if (chosenByUser) return;
    if (!(playlists ?? []).some((p) => String(p.id) === choice)) setChoice(firstId(playlists));
  }, [playlists, chosenByUser, choice]);

  function choose(value: string) {
    setChosenByUser(true);
    setChoice(value);
  }

  async function add() {
    if (!choice) {
      setError("请先选择一个歌单");
      return;
    }
    setSaving(true);
    setError("");
    try {
      await PlaylistApi.addSongs(
        Number(choice),
        songs.map((song) => song.id),
      );
      onAdded(texts.done);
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
        <p>{texts.line}</p>
        {!playlists && loading && <p className="library-hint">加载中...</p>}
        {failed && (
          <p className="library-dialog-error" role="alert">
            {describeError(loadError)}
          </p>
        )}
        {playlists && list.length === 0 && (
          <p className="library-hint">当前空间还没有歌单，请先到“我的音乐”中新建歌单。</p>
        )}
        {ready && <SelectBox value={choice} options={options} onChange={choose} ariaLabel="选择歌单" />}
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
            disabled={!ready || saving}
            onClick={() => void add()}
          >
            {saving ? "加入中..." : "加入歌单"}
          </button>
        </footer>
      </div>
    </div>
  );
}
