import { useEffect, useRef, useState } from "react";
import { describeError } from "../client";
import { SettingsDialog } from "./settings-dialog";
import { UserApi, type UserProfile } from "./user-api";
import { avatarLetter } from "./user-center-rules";

export interface ProfileDialogProps {
  profile: UserProfile | undefined;
  name: string;
  avatarSrc: string;
  onDismiss(): void;
  onSaved(text: string): void;
  onAvatarUploaded(text: string): void;
  /** Marks the profile and account answers stale. */
  onStale(): void;
}

/** Nickname and avatar of the signed-in user. */
export function ProfileDialog({ profile, name, avatarSrc, onDismiss, onSaved, onAvatarUploaded, onStale }: ProfileDialogProps) {
  const [nickname, setNickname] = useState(profile?.nickname ?? "");
  const [error, setError] = useState("");
  const [saving, setSaving] = useState(false);
  const [uploading, setUploading] = useState(false);
  const uploadingRef = useRef(false);
  const pickerRef = useRef<HTMLInputElement>(null);
  // Set by the first keystroke: from then on the field holds the user's edit
  // until it is saved or the dialog closes.
  const editedRef = useRef(false);

  // A profile that arrives while the dialog is open (its first answer, or the
  // refresh after an avatar upload) refills the field, unless the user typed.
  useEffect(() => {
    if (!editedRef.current) setNickname(profile?.nickname ?? "");
  }, [profile]);

  function type(text: string) {
    editedRef.current = true;
    setNickname(text);
  }

  async function save() {
    if (saving) return;
    setSaving(true);
    setError("");
    try {
      await UserApi.updateProfile(nickname.trim());
      onSaved("个人信息已更新。");
      onStale();
      onDismiss();
    } catch (failure) {
      setError(describeError(failure));
    } finally {
      setSaving(false);
    }
  }

  async function upload(file: File | undefined) {
    if (pickerRef.current) pickerRef.current.value = "";
    if (!file || uploadingRef.current) return;
    uploadingRef.current = true;
    setUploading(true);
    setError("");
    try {
      await UserApi.uploadAvatar(file, file.name || "avatar.png");
      onAvatarUploaded("头像已更新。");
      onStale();
    } catch (failure) {
      setError(describeError(failure));
    } finally {
      uploadingRef.current = false;
      setUploading(false);
    }
  }

  return (
    <SettingsDialog
      title="修改个人信息"
      text="更换头像或修改昵称，保存后会同步到顶部用户信息。"
      busy={saving}
      error={error}
      onDismiss={onDismiss}
      actions={
        <button type="submit" className="button primary" disabled={saving} onClick={() => void save()}>
          {saving ? "保存中..." : "保存"}
        </button>
      }
    >
      <button
        type="button"
        className="profile-avatar-button"
        disabled={uploading}
        onClick={() => pickerRef.current?.click()}
      >
        <span className="user-center-avatar">
          <span>{avatarLetter(name)}</span>
          {avatarSrc && <img src={avatarSrc} alt="" />}
        </span>
        <span className="settings-row-note">{uploading ? "上传中" : "更换头像"}</span>
      </button>
      <input
        ref={pickerRef}
        type="file"
        accept="image/*"
        hidden
        aria-label="选择头像图片"
        onChange={(event) => void upload(event.target.files?.[0])}
      />
      <label className="field">
        <span className="field-label">昵称</span>
        <input value={nickname} maxLength={50} placeholder="设置一个昵称" onChange={(event) => type(event.target.value)} />
      </label>
    </SettingsDialog>
  );
}
