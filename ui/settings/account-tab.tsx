import { useState, type ReactNode } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { KeyRound, UserX } from "lucide-react";
import { describeError, forgetRememberedAccount, updateRememberedPassword, useSessionStore } from "../client";
import { deletionConfirmed, deletionProblem, passwordProblem, phoneInput } from "./account-rules";
import { Section, type TabProps } from "./preference-tabs";
import { DialogField, SettingsDialog } from "./settings-dialog";
import { endSession } from "./use-settings";
import { UserApi } from "./user-api";

export interface AccountTabProps extends TabProps {
  /** Shows the server tab after the account is gone. */
  onServerTab(): void;
}

type Dialog = "password" | "delete" | null;

/** Password change and account deletion of the signed-in user. */
export function AccountTab({ onNotice, onServerTab }: AccountTabProps) {
  const isLoggedIn = useSessionStore((state) => state.isLoggedIn);
  const [dialog, setDialog] = useState<Dialog>(null);

  return (
    <Section title="账号安全">
      <div className="settings-account-actions">
        <AccountAction
          icon={<KeyRound size={20} aria-hidden="true" />}
          label="修改登录密码"
          note="修改后下次登录使用新密码，当前设备登录态继续保留。"
          badge={isLoggedIn ? "设置" : "未登录"}
          disabled={!isLoggedIn}
          onClick={() => setDialog("password")}
        />
        <AccountAction
          danger
          icon={<UserX size={20} aria-hidden="true" />}
          label="注销账号"
          note="删除账号和云端数据。需要手机号、密码和确认文本二次确认。"
          badge={isLoggedIn ? "确认" : "未登录"}
          disabled={!isLoggedIn}
          onClick={() => setDialog("delete")}
        />
      </div>
      {dialog === "password" && <PasswordDialog onDismiss={() => setDialog(null)} onNotice={onNotice} />}
      {dialog === "delete" && (
        <DeleteAccountDialog onDismiss={() => setDialog(null)} onNotice={onNotice} onServerTab={onServerTab} />
      )}
    </Section>
  );
}

interface AccountActionProps {
  icon: ReactNode;
  label: string;
  note: string;
  badge: string;
  danger?: boolean;
  disabled: boolean;
  onClick(): void;
}

function AccountAction({ icon, label, note, badge, danger, disabled, onClick }: AccountActionProps) {
  return (
    <button
      type="button"
      className={danger ? "settings-account-action is-danger" : "settings-account-action"}
      disabled={disabled}
      onClick={onClick}
    >
      {icon}
      <span className="settings-row-text">
        <span className="settings-row-label">{label}</span>
        <span className="settings-row-note">{note}</span>
      </span>
      <span className="badge subtle">{badge}</span>
    </button>
  );
}

interface DialogProps extends TabProps {
  onDismiss(): void;
}

function PasswordDialog({ onDismiss, onNotice }: DialogProps) {
  const isLoggedIn = useSessionStore((state) => state.isLoggedIn);
  const [oldPassword, setOldPassword] = useState("");
  const [newPassword, setNewPassword] = useState("");
  const [confirmPassword, setConfirmPassword] = useState("");
  const [error, setError] = useState("");
  const [saving, setSaving] = useState(false);

  async function save() {
    if (saving) return;
    const problem = passwordProblem(useSessionStore.getState().isLoggedIn, { oldPassword, newPassword, confirmPassword });
    setError(problem);
    if (problem) return;
    setSaving(true);
    try {
      await UserApi.changePassword(oldPassword, newPassword, confirmPassword);
      const remembered = await updateRememberedPassword(useSessionStore.getState().phone, newPassword);
      setOldPassword("");
      setNewPassword("");
      setConfirmPassword("");
      onDismiss();
      onNotice(remembered ? "密码已修改，已同步更新本机记住的密码。" : "密码已修改。");
    } catch (failure) {
      setError(describeError(failure));
    } finally {
      setSaving(false);
    }
  }

  return (
    <SettingsDialog
      title="修改登录密码"
      text="保存后下次登录需要使用新密码。"
      busy={saving}
      error={error}
      onDismiss={onDismiss}
      actions={
        <button type="submit" className="button primary" disabled={!isLoggedIn || saving} onClick={() => void save()}>
          {saving ? "保存中..." : "保存新密码"}
        </button>
      }
    >
      <DialogField
        label="原密码"
        type="password"
        autoFocus
        autoComplete="current-password"
        value={oldPassword}
        placeholder="请输入原密码"
        onValue={setOldPassword}
      />
      <DialogField
        label="新密码"
        type="password"
        autoComplete="new-password"
        value={newPassword}
        placeholder="至少 6 位"
        onValue={setNewPassword}
      />
      <DialogField
        label="确认新密码"
        type="password"
        autoComplete="new-password"
        value={confirmPassword}
        placeholder="请再次输入新密码"
        onValue={setConfirmPassword}
      />
    </SettingsDialog>
  );
}

function DeleteAccountDialog({ onDismiss, onNotice, onServerTab }: DialogProps & { onServerTab(): void }) {
  const client = useQueryClient();
  const isLoggedIn = useSessionStore((state) => state.isLoggedIn);
  const signedInPhone = useSessionStore((state) => state.phone);
  const [phone, setPhone] = useState(signedInPhone);
  const [password, setPassword] = useState("");
  const [confirmText, setConfirmText] = useState("");
  const [error, setError] = useState("");
  const [sending, setSending] = useState(false);

  async function remove() {
    if (sending) return;
    const session = useSessionStore.getState();
    const problem = deletionProblem(session.isLoggedIn, session.phone, { phone, password, confirmText });
    setError(problem);
    if (problem) return;
    const account = phoneInput(phone);
    setSending(true);
    try {
      await UserApi.deleteAccount(account, password, confirmText.trim());
    } catch (failure) {
      setError(describeError(failure));
      setSending(false);
      return;
    }
    // The account is gone on the service: everything below is local clean-up.
    try {
      await forgetRememberedAccount(account);
    } catch {
      // the credential store keeps nothing usable for a deleted account anyway
    }
    setPhone("");
    setPassword("");
    setConfirmText("");
    setSending(false);
    onDismiss();
    endSession(client);
    onServerTab();
    onNotice("账号已注销，本机登录态和云端播放队列已清理。");
  }

  const canSend = isLoggedIn && !sending && deletionConfirmed(confirmText);

  return (
    <SettingsDialog
      title="注销账号"
      text="这个操作不可恢复。提交前需要完成二次确认。"
      busy={sending}
      error={error}
      onDismiss={onDismiss}
      actions={
        <button type="submit" className="button danger" disabled={!canSend} onClick={() => void remove()}>
          {sending ? "正在注销..." : "确认注销"}
        </button>
      }
    >
      <div className="settings-warning">
        <strong>将清除账号和云端数据</strong>
        <span>
          服务端会清除你的登录状态、你拥有的空间、云端歌曲、专辑、歌手、歌单、空间成员关系、空间动态和邀请码。
        </span>
      </div>
      <DialogField
        label="当前账号手机号"
        autoFocus
        inputMode="numeric"
        value={phone}
        placeholder={signedInPhone || "请输入当前手机号"}
        onValue={(value) => setPhone(phoneInput(value))}
      />
      <DialogField
        label="当前账号密码"
        type="password"
        autoComplete="current-password"
        value={password}
        placeholder="请输入密码确认"
        onValue={setPassword}
      />
      <DialogField label="确认文本" value={confirmText} placeholder="请输入：注销账号" onValue={setConfirmText} />
    </SettingsDialog>
  );
}
