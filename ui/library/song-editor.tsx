import { useRef, useState } from "react";
import { describeError, SongApi, type Album, type Singer, type Song } from "../client";
import { SelectBox, type SelectOption } from "../widgets";
import { useCatalogueChanged } from "./catalogue-changes";
import { DialogFrame } from "./dialog-frame";
import { SaveButton } from "./record-editor";

const AUDIO_ACCEPT = "audio/*,.mp3,.flac,.wav,.m4a,.aac,.ogg";
const LYRIC_ACCEPT = ".lrc,.txt,.krc,text/plain";

/** The choices of a select: "保持不变" (or another empty choice), the list, and the current item if the list lacks it. */
export function choices<T extends { id: number }>(
  empty: string,
  items: readonly T[],
  label: (item: T) => string,
  current?: { id?: number; label?: string },
): SelectOption[] {
  const options: SelectOption[] = [{ value: "", label: empty }, ...items.map((item) => ({ value: String(item.id), label: label(item) }))];
  if (current?.id != null && !items.some((item) => item.id === current.id)) {
    options.push({ value: String(current.id), label: current.label || String(current.id) });
  }
  return options;
}

/** A file choice with the app's own buttons; the browser's file input stays hidden. */
function FileField({ label, accept, file, keepHint, disabled, onPick }: { label: string; accept: string; file: File | null; keepHint: string; disabled: boolean; onPick(file: File | null): void }) {
  const picker = useRef<HTMLInputElement>(null);
  return (
    <div className="edit-field">
      <span>{label}</span>
      <div className="avatar-actions">
        <button type="button" className="library-button" disabled={disabled} onClick={() => picker.current?.click()}>
          选择文件
        </button>
        {file && (
          <button type="button" className="library-button" disabled={disabled} onClick={() => onPick(null)}>
            取消选择
          </button>
        )}
        <input
          ref={picker}
          type="file"
          accept={accept}
          hidden
          aria-label={label}
          onChange={(event) => {
            onPick(event.target.files?.[0] ?? null);
            // The same file can be chosen again after "取消选择".
            event.target.value = "";
          }}
        />
      </div>
      <small className="library-hint">{file ? `已选择：${file.name}` : keepHint}</small>
    </div>
  );
}

export interface SongEditorProps {
  song: Song;
  singers: readonly Singer[];
  albums: readonly Album[];
  onClose(): void;
  onDone(text: string): void;
}

export function SongEditor({ song, singers, albums, onClose, onDone }: SongEditorProps) {
  const changed = useCatalogueChanged();
  const [title, setTitle] = useState(song.title ?? "");
  const [singerId, setSingerId] = useState(song.singerId != null ? String(song.singerId) : "");
  const [albumId, setAlbumId] = useState(song.albumId != null ? String(song.albumId) : "");
  const [genre, setGenre] = useState(song.genre ?? "");
  const [language, setLanguage] = useState(song.language ?? "");
  const [audioFile, setAudioFile] = useState<File | null>(null);
  const [lyricFile, setLyricFile] = useState<File | null>(null);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");

  async function save() {
    if (!title.trim()) {
      setError("请填写歌曲名称");
      return;
    }
    setSaving(true);
    setError("");
    try {
      await SongApi.update(song.id, {
        title: title.trim(),
        singerId: singerId || undefined,
        albumId: albumId || undefined,
        // Sent even when empty: an emptied field clears the song's style or language.
        genre: genre.trim(),
        language: language.trim(),
      });
    } catch (failure) {
      setError(describeError(failure));
      setSaving(false);
      return;
    }
    try {
      if (audioFile || lyricFile) {
        await SongApi.replaceFiles(song.id, { audioFile: audioFile ?? undefined, lyricFile: lyricFile ?? undefined });
      }
      onClose();
      onDone("歌曲信息已更新");
    } catch (failure) {
      setError(`歌曲资料已保存，但文件替换失败：${describeError(failure)}`);
    } finally {
      setSaving(false);
      changed();
    }
  }

  return (
    <DialogFrame
      title="编辑歌曲"
      busy={saving}
      onDismiss={onClose}
      error={error}
      wide
      actions={<SaveButton saving={saving} label="保存歌曲" onSave={() => void save()} />}
    >
      <p className="library-hint">可以修改歌曲资料，也可以单独替换音频或歌词文件。</p>
      <div className="edit-grid">
        <label className="edit-field">
          <span>歌曲名称</span>
          <input autoFocus value={title} onChange={(event) => setTitle(event.target.value)} />
        </label>
        <div className="edit-field">
          <span>歌手</span>
          <SelectBox
            value={singerId}
            options={choices("保持不变", singers, (singer) => singer.name, { id: song.singerId, label: song.singerName })}
            onChange={setSingerId}
            ariaLabel="歌手"
          />
        </div>
        <div className="edit-field">
          <span>专辑</span>
          <SelectBox
            value={albumId}
            options={choices("保持不变", albums, (album) => album.title, {
              id: song.albumId,
              label: song.albumTitle || song.albumName,
            })}
            onChange={setAlbumId}
            ariaLabel="专辑"
          />
        </div>
        <label className="edit-field">
          <span>风格</span>
          <input value={genre} onChange={(event) => setGenre(event.target.value)} />
        </label>
        <label className="edit-field">
          <span>语种</span>
          <input value={language} onChange={(event) => setLanguage(event.target.value)} />
        </label>
      </div>
      <FileField label="替换音乐文件（可选）" accept={AUDIO_ACCEPT} file={audioFile} keepHint="不选择则保留当前音频" disabled={saving} onPick={setAudioFile} />
      <FileField label="替换歌词文件（可选）" accept={LYRIC_ACCEPT} file={lyricFile} keepHint="不选择则保留当前歌词" disabled={saving} onPick={setLyricFile} />
    </DialogFrame>
  );
}
