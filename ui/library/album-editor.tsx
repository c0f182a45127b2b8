import { useState } from "react";
import { AlbumApi, type Album, type AlbumBody, type Singer } from "../client";
import { SelectBox } from "../widgets";
import { DialogFrame } from "./dialog-frame";
import { SaveButton, useRecordForm, useRecordSave } from "./record-editor";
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
  const { form, set, text } = useRecordForm<AlbumForm>(() => formOf(album));
  const [cover, setCover] = useState<File | null>(null);
  // A created album whose cover failed keeps its id, so saving again updates it.
  const { creating, saving, error, save: saveRecord } = useRecordSave(album?.id ?? null, onClose);

  function save() {
    return saveRecord(albumBody(form), {
      create: (body) => AlbumApi.create(body),
      update: (id, body) => AlbumApi.update(id, body),
      missingId: "服务端没有返回专辑编号",
      // The album counts as saved before its cover goes up.
      afterWrite: async (id) => {
        onDone(creating ? "专辑已创建" : "专辑信息已更新");
        if (cover) await AlbumApi.uploadCover(id, cover);
        await AlbumApi.detail(id).catch(() => undefined);
      },
      partialFailure: (reason) => `专辑已创建，但封面上传失败：${reason}。可以直接再次保存重试。`,
    });
  }

  return (
    <DialogFrame
      title={creating ? "新建专辑" : "编辑专辑"}
      busy={saving}
      onDismiss={onClose}
      error={error}
      wide
      actions={<SaveButton saving={saving} label={creating ? "创建专辑" : "保存专辑"} onSave={() => void save()} />}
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
