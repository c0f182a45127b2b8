/** Dialogs of the space detail page: profile, capacity, invitation and confirmations. */
import { useEffect, useRef, useState } from "react";
import { Check, Copy } from "lucide-react";
import { roleLabel, type Space, type SpaceInvitation, type SpaceMember } from "../state";
import {
  capacityPresets,
  formatActivityTime,
  invitationSummary,
  memberAvatarLetter,
  memberDisplayName,
  roundedGigabytes,
} from "./space-rules";
import { SelectBox } from "../widgets";
import { SpaceCover, SpaceDialog } from "./space-widgets";

export const MEMBER_ROLE_CHOICES = [
  { value: "EDITOR", label: "可编辑" },
  { value: "VIEWER", label: "只读" },
];

export interface ProfileDialogProps {
  error?: string;
  space: Space;
  bust: number;
  saving: boolean;
  uploading: boolean;
  onClose(): void;
  onRename(name: string): void;
  onCover(file: File): void;
}

export function ProfileDialog({ space, bust, saving, uploading, onClose, onRename, onCover, error }: ProfileDialogProps) {
  const [name, setName] = useState(space.name);
  const picker = useRef<HTMLInputElement>(null);
  useEffect(() => setName(space.name), [space.name]);
  return (
    <SpaceDialog
      title="编辑空间资料"
      text="修改空间名称和封面，空间成员会看到新的资料。"
      onClose={onClose}
      error={error}
      footer={
        <>
          <button type="button" className="button secondary" onClick={onClose}>
            取消
          </button>
          <button type="button" className="button primary" disabled={saving} onClick={() => onRename(name)}>
            {saving ? "保存中" : "保存"}
          </button>
        </>
      }
    >
      <button type="button" className="space-cover-button" disabled={uploading} onClick={() => picker.current?.click()}>
        <SpaceCover space={space} bust={bust} large />
        <span>{uploading ? "上传中" : "更换封面"}</span>
      </button>
      <input
        ref={picker}
        type="file"
        accept="image/*"
        hidden
        onChange={(event) => {
          const file = event.target.files?.[0];
          event.target.value = "";
          if (file) onCover(file);
        }}
      />
      <label className="field">
        <span className="field-label">空间名称</span>
        <input
          value={name}
          maxLength={60}
          placeholder="输入空间名称"
          onChange={(event) => setName(event.target.value)}
          onKeyDown={(event) => event.key === "Enter" && onRename(name)}
        />
      </label>
    </SpaceDialog>
  );
}

export interface CapacityDialogProps {
  error?: string;
  space: Space;
  saving: boolean;
  onClose(): void;
  onSave(text: string): void;
}

export function CapacityDialog({ space, saving, onClose, onSave, error }: CapacityDialogProps) {
  const [value, setValue] = useState(() => roundedGigabytes(space.storageLimit));
  useEffect(() => setValue(roundedGigabytes(space.storageLimit)), [space.storageLimit]);
  const presets = capacityPresets([
    { label: (n) => `已用 ${n}GB`, bytes: space.storageUsed },
    { label: (n) => `当前 ${n}GB`, bytes: space.storageLimit },
  ]);
  return (
    <SpaceDialog
      title="调整空间容量"
      text={`当前已用 ${space.storageUsedFormatted}，新容量不能小于已用容量，也不能超过当前账号可分配额度。`}
      onClose={onClose}
      error={error}
      footer={
        <>
          <button type="button" className="button secondary" onClick={onClose}>
            取消
          </button>
          <button type="button" className="button primary" disabled={saving} onClick={() => onSave(value)}>
            {saving ? "保存中" : "保存"}
          </button>
        </>
      }
    >
      <label className="field">
        <span className="field-label">空间容量（GB）</span>
        <input
          value={value}
          inputMode="decimal"
          placeholder="例如：5"
          onChange={(event) => setValue(event.target.value)}
          onKeyDown={(event) => event.key === "Enter" && onSave(value)}
        />
      </label>
      <div className="space-note-row">
        <span>{`当前容量：${space.storageLimitFormatted}`}</span>
        <span>{`当前使用率：${Math.round(Number(space.usagePercent) || 0)}%`}</span>
      </div>
      <div className="space-presets" role="group" aria-label="空间容量快捷选择">
        {presets.map((preset) => (
          <button key={preset.value} type="button" className="space-chip" onClick={() => setValue(preset.value)}>
            {preset.label}
          </button>
        ))}
      </div>
    </SpaceDialog>
  );
}

export interface InvitationDialogProps {
  error?: string;
  role: string;
  result: SpaceInvitation | null;
  copied: boolean;
  generating: boolean;
  onRoleChange(role: string): void;
  onGenerate(): void;
  onCopy(code: string): void;
  onClose(): void;
}

export function InvitationDialog(props: InvitationDialogProps) {
  const { role, result, copied, generating, onRoleChange, onGenerate, onCopy, onClose, error } = props;
  return (
    <SpaceDialog
      title="生成邀请码"
      text="选择新成员加入后的角色。生成后会自动复制，也可以再次手动复制。"
      onClose={onClose}
      error={error}
      footer={
        <>
          {result && (
            <button type="button" className="button secondary" onClick={() => onCopy(result.code)}>
              {copied ? <Check size={15} aria-hidden="true" /> : <Copy size={15} aria-hidden="true" />}
              {copied ? "已复制" : "复制邀请码"}
            </button>
          )}
          <button type="button" className="button primary" disabled={generating} onClick={onGenerate}>
            {generating ? "生成中..." : result ? "重新生成" : "生成"}
          </button>
          <button type="button" className="button secondary" onClick={onClose}>
            关闭
          </button>
        </>
      }
    >
      <div className="field">
        <span className="field-label">成员角色</span>
        <SelectBox ariaLabel="邀请码成员角色" value={role} options={MEMBER_ROLE_CHOICES} onChange={onRoleChange} disabled={generating} />
      </div>
      {result && (
        <dl className="space-invitation-result">
          <div>
            <dt>邀请码</dt>
            <dd className="space-code">{result.code}</dd>
          </div>
          <div>
            <dt>角色</dt>
            <dd>{roleLabel(result.role)}</dd>
          </div>
          <div>
            <dt>有效期</dt>
            <dd>{formatActivityTime(result.expiresAt)}</dd>
          </div>
          <div>
            <dt>使用次数</dt>
            <dd>{`${result.usedCount}/${result.maxUses}`}</dd>
          </div>
        </dl>
      )}
    </SpaceDialog>
  );
}

export type Confirmation =
  | { kind: "remove"; member: SpaceMember }
  | { kind: "transfer"; member: SpaceMember }
  | { kind: "leave" }
  | { kind: "cancel"; invitation: SpaceInvitation };

export interface ConfirmDialogProps {
  error?: string;
  confirmation: Confirmation;
  space: Space;
  busy: boolean;
  onConfirm(): void;
  onClose(): void;
}

function memberSummary(member: SpaceMember) {
  return (
    <div className="space-confirm-summary">
      <span className="space-avatar">{memberAvatarLetter(member)}</span>
      <div>
        <strong>{memberDisplayName(member)}</strong>
        <span>{roleLabel(member.role)}</span>
      </div>
    </div>
  );
}

export function ConfirmDialog({ confirmation, space, busy, onConfirm, onClose, error }: ConfirmDialogProps) {
  let title: string;
  let text: string;
  let summary;
  let button: string;
  switch (confirmation.kind) {
    case "remove":
      title = "移除成员";
      text = `确定要将「${memberDisplayName(confirmation.member)}」移出「${space.name}」吗？移出后该成员将不能继续访问这个空间。`;
      summary = memberSummary(confirmation.member);
      button = "确认移除";
      break;
    case "transfer":
      title = "转让所有权";
      text = `确定把「${space.name}」转让给「${memberDisplayName(confirmation.member)}」吗？转让后你会变成可编辑成员。`;
      summary = memberSummary(confirmation.member);
      button = "确认转让";
      break;
    case "leave":
      title = "退出空间";
      text = `确定要退出「${space.name}」吗？退出后你将无法继续访问这个空间，需要新的邀请码才能重新加入。`;
      summary = (
        <div className="space-confirm-summary">
          <div>
            <strong>{space.name}</strong>
            <span>{`${roleLabel(space.role)} · 退出后需要新邀请码才能重新加入`}</span>
          </div>
        </div>
      );
      button = "确认退出";
      break;
    case "cancel":
      title = "撤销邀请码";
      text = `确定撤销邀请码「${confirmation.invitation.code}」吗？撤销后还没使用的人将无法再通过它加入空间。`;
      summary = (
        <div className="space-confirm-summary">
          <div>
            <strong className="space-code">{confirmation.invitation.code}</strong>
            <span>{invitationSummary(confirmation.invitation)}</span>
          </div>
        </div>
      );
      button = "确认撤销";
      break;
  }
  return (
    <SpaceDialog
      title={title}
      text={text}
      onClose={onClose}
      error={error}
      footer={
        <>
          <button type="button" className="button secondary" onClick={onClose}>
            取消
          </button>
          <button type="button" className="button danger" disabled={busy} onClick={onConfirm}>
            {button}
          </button>
        </>
      }
    >
      {summary}
    </SpaceDialog>
  );
}
