import { useEffect, useRef, useState } from "react";
import { SingerApi, type Singer, type SingerBody } from "../client";
import { INITIAL_CROP, type CropRect } from "./avatar-crop";
import { AvatarCropEditor } from "./avatar-crop-editor";
import { cropAvatar, prepareAvatar, releaseAvatar, type PreparedAvatar } from "./avatar-encode";
import { DialogFrame } from "./dialog-frame";
import { SaveButton, useRecordForm, useRecordSave } from "./record-editor";

export interface SingerForm {
  name: string;
  genre: string;
  language: string;
  intro: string;
}

/** The body a singer form sends, or the refusal that stops it. */
export function singerBody(form: SingerForm): { body: SingerBody } | { refusal: string } {
  const name = form.name.trim();
  if (!name) return { refusal: "请填写歌手名称" };
  return {
    body: {
      name,
      genre: form.genre.trim() || undefined,
      language: form.language.trim() || undefined,
      intro: form.intro.trim() || undefined,
    },
  };
}

function naturalSize(image: HTMLImageElement | null) {
  return image && image.naturalWidth > 0 ? { width: image.naturalWidth, height: image.naturalHeight } : null;
}

export function isImageFile(file: File): boolean {
  return file.type.startsWith("image/");
}

export interface SingerEditorProps {
  /** The singer to edit, or null for a new one. */
  singer: Singer | null;
  onClose(): void;
  onDone(text: string): void;
}

export function SingerEditor({ singer, onClose, onDone }: SingerEditorProps) {
  const { form, set, text } = useRecordForm<SingerForm>(() => ({
    name: singer?.name ?? "",
    genre: singer?.genre ?? "",
    language: singer?.language ?? "",
    intro: singer?.intro ?? "",
  }));
  // A created singer whose avatar failed keeps its id, so saving again updates it.
  const { creating, saving, error, setError, save: saveRecord } = useRecordSave(singer?.id ?? null, onClose);
  const [image, setImage] = useState<File | null>(null);
  const [crop, setCrop] = useState<CropRect>(INITIAL_CROP);
  const picker = useRef<HTMLInputElement>(null);
  const preview = useRef<HTMLImageElement>(null);
  // The picked photo is decoded while the crop is chosen, so saving only crops and encodes.
  const prepared = useRef<PreparedAvatar | null>(null);
  useEffect(() => {
    if (!image) return;
    const current = prepareAvatar(image);
    prepared.current = current;
    return () => {
      releaseAvatar(current);
      if (prepared.current === current) prepared.current = null;
    };
  }, [image]);

  function pick(file: File | null) {
    if (picker.current) picker.current.value = "";
    if (!file) return;
    if (!isImageFile(file)) {
      setError("请选择图片文件作为歌手头像");
      return;
    }
    setError("");
    setImage(file);
    setCrop(INITIAL_CROP);
  }

  function save() {
    return saveRecord(singerBody(form), {
      create: (body) => SingerApi.create(body),
      update: (id, body) => SingerApi.update(id, body),
      missingId: "服务端没有返回歌手编号",
      // The avatar is cropped while the singer is being saved.
      prepare: () => {
        const avatar = image ? cropAvatar(image, crop, naturalSize(preview.current), prepared.current) : null;
        avatar?.catch(() => undefined);
        return avatar;
      },
      // The singer counts as saved once its avatar is up too.
      afterWrite: async (id, avatar) => {
        if (avatar) await SingerApi.uploadAvatar(id, await avatar);
        await SingerApi.detail(id).catch(() => undefined);
        onDone(creating ? "歌手已创建" : "歌手信息已更新");
      },
      partialFailure: (reason) => `歌手已创建，但头像上传失败：${reason}。请直接再次保存重试头像。`,
    });
  }

  return (
    <DialogFrame
      title={creating ? "新建歌手" : "编辑歌手"}
      busy={saving}
      onDismiss={onClose}
      error={error}
      wide
      actions={<SaveButton saving={saving} label={creating ? "创建歌手" : "保存歌手"} onSave={() => void save()} />}
    >
      <div className="edit-grid">
        {text("name", "歌手名称")}
        {text("genre", "风格")}
        {text("language", "语种")}
      </div>
      <label className="edit-field">
        <span>简介</span>
        <textarea rows={3} value={form.intro} onChange={(event) => set("intro")(event.target.value)} />
      </label>
      <div className="edit-field">
        <span>头像</span>
        <div className="avatar-actions">
          <button type="button" className="library-button" disabled={saving} onClick={() => picker.current?.click()}>
            选择图片
          </button>
          {image && (
            <button type="button" className="library-button" disabled={saving} onClick={() => setImage(null)}>
              移除图片
            </button>
          )}
          <input
            ref={picker}
            type="file"
            accept="image/*"
            hidden
            aria-label="选择图片"
            onChange={(event) => pick(event.target.files?.[0] ?? null)}
          />
        </div>
        {image ? (
          <>
            {/* How to crop, once there is an image to crop. */}
            <p className="library-hint">拖动裁剪框选择位置，拖拽边缘或角点调整宽高。</p>
            <AvatarCropEditor file={image} crop={crop} onChange={setCrop} imageRef={preview} />
          </>
        ) : (
          <small className="library-hint">未选择头像图片</small>
        )}
      </div>
    </DialogFrame>
  );
}
