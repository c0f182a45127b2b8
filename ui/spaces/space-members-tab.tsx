/** The members tab of the space detail page: members with the owner's tools, and invitation codes. */
import { Check, Copy, Trash2, UserMinus } from "lucide-react";
import { describeError } from "../client";
import { IconButton, SelectBox } from "../widgets";
import { roleDescription, roleLabel, type SpaceInvitation, type SpaceMember } from "../state";
import { invitationStatusLabel, invitationSummary, memberAvatarLetter, memberDisplayName, memberMatches } from "./space-rules";
import { MEMBER_ROLE_CHOICES } from "./space-detail-dialogs";

const ROLE_FILTERS = [
  { value: "ALL", label: "全部角色" },
  { value: "OWNER", label: "所有者" },
  { value: "EDITOR", label: "可编辑" },
  { value: "VIEWER", label: "只读" },
];

export interface MembersTabProps {
  ownerView: boolean;
  members: SpaceMember[];
  loading: boolean;
  failed: boolean;
  subTab: "members" | "invitations";
  onSubTab(tab: "members" | "invitations"): void;
  search: string;
  roleFilter: string;
  onSearch(text: string): void;
  onRoleFilter(role: string): void;
  busy: { role: boolean; remove: boolean; transfer: boolean; cancel: boolean };
  onChangeRole(member: SpaceMember, role: string): void;
  onRemove(member: SpaceMember): void;
  onTransfer(member: SpaceMember): void;
  invitations: {
    list: SpaceInvitation[];
    loading: boolean;
    fetching: boolean;
    error: unknown;
  };
  copiedCode: string;
  onGenerate(): void;
  onCopy(code: string): void;
  onCancel(invitation: SpaceInvitation): void;
}

export function MembersTab(props: MembersTabProps) {
  const { ownerView, loading, failed, subTab, onSubTab } = props;
  if (loading) return <p className="space-empty">加载成员中...</p>;
  if (failed) return <p className="space-empty">成员信息暂时无法加载，请确认服务端已更新并重启。</p>;
  return (
    <div className="space-tab-body">
      <div className="space-subtabs" role="group" aria-label="成员管理">
        <button type="button" className={subTab === "members" ? "is-active" : ""} aria-pressed={subTab === "members"} onClick={() => onSubTab("members")}>
          成员
        </button>
        <button
          type="button"
          className={subTab === "invitations" ? "is-active" : ""}
          aria-pressed={subTab === "invitations"}
          onClick={() => onSubTab("invitations")}
        >
          邀请码
        </button>
      </div>
      {subTab === "members" ? <MemberList {...props} /> : ownerView ? <InvitationList {...props} /> : <p className="space-empty">只有空间所有者可以管理邀请码。</p>}
    </div>
  );
}

function MemberList({ ownerView, members, search, roleFilter, onSearch, onRoleFilter, busy, onChangeRole, onRemove, onTransfer }: MembersTabProps) {
  const count = (role: string) => members.filter((member) => member.role === role).length;
  const shown = members.filter((member) => memberMatches(member, roleFilter, search));
  return (
    <>
      <div className="space-counters">
        <div title={roleDescription("OWNER")}>
          <strong>{count("OWNER")}</strong>
          <span>所有者</span>
        </div>
        <div title={roleDescription("EDITOR")}>
          <strong>{count("EDITOR")}</strong>
          <span>可编辑</span>
        </div>
        <div title={roleDescription("VIEWER")}>
          <strong>{count("VIEWER")}</strong>
          <span>只读</span>
        </div>
        <div title={roleDescription("")}>
          <strong>{members.length}</strong>
          <span>全部成员</span>
        </div>
      </div>
      <div className="space-filters">
        <label className="field">
          <span className="field-label">搜索成员</span>
          <input value={search} placeholder="昵称 / 角色" onChange={(event) => onSearch(event.target.value)} />
        </label>
        <div className="field">
          <span className="field-label">角色</span>
          <SelectBox ariaLabel="成员角色筛选" value={roleFilter} options={ROLE_FILTERS} onChange={onRoleFilter} />
        </div>
        <button
          type="button"
          className="button secondary"
          onClick={() => {
            onSearch("");
            onRoleFilter("ALL");
          }}
        >
          清空筛选
        </button>
      </div>
      {members.length === 0 ? (
        <p className="space-empty">这个空间还没有成员信息。</p>
      ) : shown.length === 0 ? (
        <p className="space-empty">没有符合筛选条件的成员。</p>
      ) : (
        <ul className="space-members">
          {shown.map((member) => {
            const name = memberDisplayName(member);
            const manageable = ownerView && member.role !== "OWNER";
            return (
              <li key={member.userId} className="space-member">
                <span className="space-avatar">{memberAvatarLetter(member)}</span>
                <div className="space-member-name">
                  <strong>{name}</strong>
                  <span>{roleLabel(member.role)}</span>
                </div>
                {manageable ? (
                  <div className="space-member-tools">
                    <SelectBox
                      ariaLabel={`调整 ${name} 的空间权限`}
                      value={member.role === "VIEWER" ? "VIEWER" : "EDITOR"}
                      options={MEMBER_ROLE_CHOICES}
                      disabled={busy.role}
                      onChange={(role) => onChangeRole(member, role)}
                    />
                    <IconButton label="移除成员" className="icon-button danger" disabled={busy.remove} onClick={() => onRemove(member)}>
                      <UserMinus size={16} aria-hidden="true" />
                    </IconButton>
                    <button type="button" className="button secondary small" disabled={busy.transfer} onClick={() => onTransfer(member)}>
                      转让
                    </button>
                  </div>
                ) : (
                  <span className="badge subtle" title={roleDescription(member.role)}>
                    {roleLabel(member.role)}
                  </span>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </>
  );
}

function InvitationList({ invitations, copiedCode, busy, onGenerate, onCopy, onCancel }: MembersTabProps) {
  let body;
  if (invitations.loading) body = <p className="space-empty">加载邀请码中...</p>;
  else if (invitations.error) body = <p className="space-empty" title={describeError(invitations.error)}>邀请码暂时无法加载。</p>;
  else if (invitations.list.length === 0) body = <p className="space-empty">还没有生成邀请码。</p>;
  else {
    body = (
      <ul className="space-invitations">
        {invitations.list.map((invitation) => {
          const copied = copiedCode === invitation.code;
          return (
            <li key={invitation.invitationId} className="space-invitation">
              <div className="space-invitation-text">
                <strong className="space-code">{invitation.code}</strong>
                <span>{invitationSummary(invitation)}</span>
              </div>
              <span className={`space-status is-${(invitation.status || "none").toLowerCase()}`}>{invitationStatusLabel(invitation.status)}</span>
              <IconButton label={copied ? "已复制" : "复制邀请码"} onClick={() => onCopy(invitation.code)}>
                {copied ? <Check size={16} aria-hidden="true" /> : <Copy size={16} aria-hidden="true" />}
              </IconButton>
              {invitation.status === "ACTIVE" && (
                <IconButton label="撤销邀请码" disabled={busy.cancel} onClick={() => onCancel(invitation)}>
                  <Trash2 size={16} aria-hidden="true" />
                </IconButton>
              )}
            </li>
          );
        })}
      </ul>
    );
  }
  return (
    <>
      <div className="space-panel space-invite-card">
        <div>
          <h3>邀请成员</h3>
          <p>生成邀请码发给新成员，加入前可以选择成员角色；下方列出每个邀请码的角色、有效期和使用次数。</p>
        </div>
        <button type="button" className="button primary" onClick={onGenerate}>
          生成邀请码
        </button>
      </div>
      <div className="space-panel">
        <div className="space-panel-head">
          <div>
            <h3>邀请码</h3>
            <p>可复制给新成员；不用的邀请码建议及时撤销。</p>
          </div>
          {invitations.fetching && !invitations.loading && <span className="space-muted">刷新中...</span>}
        </div>
        {body}
      </div>
    </>
  );
}
