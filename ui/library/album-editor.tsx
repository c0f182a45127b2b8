import { useState } from "react";
import { AlbumApi, describeError, type Album, type AlbumBody, type Singer } from "../client";
import { SelectBox } from "../widgets";
import { useCatalogueChanged } from "./catalogue-changes";
import { DialogFrame } from "./dialog-frame";
import { choices } from "./song-editor";

export interface AlbumForm {
  title: string;
  singerId: string;
  publishYear: string;
  company: string;
  genre: string;
  description: string;
}

/** The body an album form sends, or the refusal that stops it. */
export function albumBody(form: AlbumForm): { body: AlbumBody } | { refusal: string } {
  const title = form.title.trim();
  if (!title) return { refusal: "请填写专辑名称" };
  const year = form.publishYear.trim();
  if (year && !/^\d+$/.test(year)) return { refusal: "发行年份需要填写数字" };
  return {
    body: {
      title,
      singerId: form.singerId ? Number(form.singerId) : undefined,
      publishYear: year ? Number(year) : undefined,
      company: form.company.trim() || undefined,
      genre: form.genre.trim() || undefined,
      description: form.description.trim() || undefined,
    },
  };
}

function formOf(album: Album | null): AlbumForm {
  return {
    title: album?.title ?? "",
    singerId: album?.singerId != null ? String(album.singerId) : "",
    publishYear: album?.publishYear != null ? String(album.publishYear) : "",
    company: album?.company ?? "",
    genre: album?.genre ?? "",
    description: album?.description ?? "",
  };
}

export interface AlbumEditorProps {
  /** The album to edit, or null for a new one. */
  album: Album | null;
  singers: readonly Singer[];
  onClose(): void;
  onDone(text: string): void;
}

export function AlbumEditor({ album, singers, onClose, onDone }: AlbumEditorProps) {
  const changed = useCatalogueChanged();
  const [form, setForm] = useState<AlbumForm>(() => formOf(album));
  // A created album whose cover failed keeps its id here, so saving again updates it.
  const [albumId, setAlbumId] = useState<number | null>(album?.id ?? null);
  const [cover, setCover] = useState<File | null>(null);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");
  const creating = album === null;
  const set = (field: keyof AlbumForm) => (value: string) => setForm((current) => ({ ...current, [field]: value }));

  async function save() {
    const checked = albumBody(form);
    if ("refusal" in checked) {
      setError(checked.refusal);
      return;
    }
    setSaving(true);
    setError("");
    let savedId = albumId;
    let written = false;
    try {
      const saved = savedId === null ? await AlbumApi.create(checked.body) : await AlbumApi.update(savedId, checked.body);
      savedId = savedId ?? saved?.id ?? null;
      if (savedId === null) throw new Error("服务端没有返回专辑编号");
      written = true;
      setAlbumId(savedId);
      onDone(creating ? "专辑已创建" : "专辑信息已更新");
      if (cover) await AlbumApi.uploadCover(savedId, cover);
      await AlbumApi.detail(savedId).catch(() => undefined);
      onClose();
      changed();
    } catch (failure) {
      if (creating && written) {
        setError(`专辑已创建，但封面上传失败：${describeError(failure)}。可以直接再次保存重试。`);
        changed();
      } else {
        setError(describeError(failure));
      }
    } finally {
      setSaving(false);
    }
  }

  const text = (field: keyof AlbumForm, label: string, extra: { inputMode?: "numeric" } = {}) => (
    <label className="edit-field">
      <span>{label}</span>
      <input value={form[field]} inputMode={extra.inputMode} onChange={(event) => set(field)(event.target.value)} />
    </label>
  );

  return (
    <DialogFrame
      title={creating ? "新建专辑" : "编辑专辑"}
      busy={saving}
      onDismiss={onClose}
      error={error}
      wide
      actions={
        <button type="button" className="library-button is-primary" disabled={saving} onClick={() => void save()}>
          {saving ? "保存中..." : creating ? "创建专辑" : "保存专辑"}
        </button>
      }
    >
      <p className="library-hint">专辑用于云端歌曲归档，歌曲文件仍从上传与整理进入。</p>
      <div className="edit-grid">
        {text("title", "专辑名称")}
        <div className="edit-field">
          <span>歌手</span>
          <SelectBox
            value={form.singerId}
            options={choices("未指定", singers, (singer) => singer.name, { id: album?.singerId, label: album?.singerName })}
            onChange={set("singerId")}
            ariaLabel="歌手"
          />
        </div>
        {text("publishYear", "发行年份", { inputMode: "numeric" })}
        {text("company", "唱片公司")}
        {text("genre", "风格")}
      </div>
      <label className="edit-field">
        <span>简介</span>
        <textarea rows={3} value={form.description} onChange={(event) => set("description")(event.target.value)} />
      </label>
      <label className="edit-field">
        <span>专辑封面（可选）</span>
        <input type="file" accept="image/*" onChange={(event) => setCover(event.target.files?.[0] ?? null)} />
        <small className="library-hint">
          {cover ? `已选择：${cover.name}` : creating ? "不选择时使用默认专辑封面" : "不选择则保留当前封面"}
        </small>
      </label>
    </DialogFrame>
  );
}
