/** Pure rules of the space pages: names, labels, codes, filters, times and choices. */
import {
  GIGABYTE,
  gigabyteInputValue,
  roleLabel,
  type Space,
  type SpaceActivity,
  type SpaceInvitation,
  type SpaceMember,
} from "../state";

const INVITATION_STATUS: Record<string, string> = {
  ACTIVE: "有效",
  USED: "已使用",
  CANCELLED: "已撤销",
  EXPIRED: "已过期",
};

/** The status label of an invitation; an unknown value shows raw, an empty one "-". */
export function invitationStatusLabel(status: string | null | undefined): string {
  if (!status) return "-";
  return INVITATION_STATUS[status] ?? status;
}

/** A member's display name: the nickname, else the phone number. */
export function memberDisplayName(member: Pick<SpaceMember, "nickname" | "phone">): string {
  return member.nickname || member.phone || "";
}

/** The avatar letter: first character of nickname, else phone, else "-", upper-cased. */
export function memberAvatarLetter(member: Pick<SpaceMember, "nickname" | "phone">): string {
  const source = member.nickname || member.phone || "-";
  return (Array.from(source)[0] ?? "-").toUpperCase();
}

/** The letter shown while a space has no cover: first character of the trimmed name, or "空". */
export function spaceInitial(name: string | null | undefined): string {
  const trimmed = (name ?? "").trim();
  return trimmed ? Array.from(trimmed)[0] : "空";
}

/** An invitation code as sent: no blanks, no hyphens, upper-case. */
export function normalizeInvitationCode(text: string): string {
  return text.replace(/[\s-]+/g, "").toUpperCase();
}

/** True for a listed space's default flag (1 or true). */
export function isDefaultSpace(space: Pick<Space, "isDefault"> | null | undefined): boolean {
  return Boolean(space?.isDefault);
}

function twoDigits(value: number): string {
  return String(value).padStart(2, "0");
}

/** A date-time text as "MM/DD HH:mm" in local time; invalid text as it is, empty as nothing. */
export function formatActivityTime(text: string | null | undefined): string {
  if (!text) return "";
  const time = new Date(text);
  if (Number.isNaN(time.getTime())) return text;
  return `${twoDigits(time.getMonth() + 1)}/${twoDigits(time.getDate())} ${twoDigits(time.getHours())}:${twoDigits(time.getMinutes())}`;
}

/** "{role label} · {used}/{max} 次 · 到期 {time}" of an invitation row and its confirmation. */
export function invitationSummary(invitation: SpaceInvitation): string {
  return `${roleLabel(invitation.role)} · ${invitation.usedCount}/${invitation.maxUses} 次 · 到期 ${formatActivityTime(invitation.expiresAt)}`;
}

/** Whether a member passes the role filter and the search text (nickname or role label). */
export function memberMatches(member: SpaceMember, roleFilter: string, search: string): boolean {
  if (roleFilter !== "ALL" && member.role !== roleFilter) return false;
  const needle = search.trim().toLowerCase();
  if (!needle) return true;
  return (member.nickname ?? "").toLowerCase().includes(needle) || roleLabel(member.role).toLowerCase().includes(needle);
}

export type OpenableTarget = "SONG" | "ALBUM" | "SINGER" | "PLAYLIST";

const ACTION_LABELS: Record<OpenableTarget, string> = {
  SONG: "播放",
  ALBUM: "打开专辑",
  SINGER: "打开歌手",
  PLAYLIST: "打开歌单",
};

/** The library content an activity points at, or null when it cannot be opened. */
export function activityTarget(activity: SpaceActivity): { type: OpenableTarget; id: number } | null {
  const type = (activity.targetType ?? "").toUpperCase();
  if (typeof activity.targetId !== "number" || !(type in ACTION_LABELS)) return null;
  return { type: type as OpenableTarget, id: activity.targetId };
}

export function activityActionLabel(type: OpenableTarget): string {
  return ACTION_LABELS[type];
}

/** The content line of an activity, or who caused it. */
export function activityContent(activity: SpaceActivity): string {
  if (activity.content) return activity.content;
  return `${activity.nickname || activity.phone || "成员"} 产生了一条空间动态`;
}

/**
 * The space to go to after leaving (or losing) one: the default space other
 * than the one left, else any other, else the first listed.
 */
export function spaceAfterLeaving(spaces: readonly Space[], leftId: number): Space | undefined {
  return (
    spaces.find((space) => isDefaultSpace(space) && space.spaceId !== leftId) ??
    spaces.find((space) => space.spaceId !== leftId) ??
    spaces[0]
  );
}

export interface CapacityPreset {
  label: string;
  value: string;
}

/** Preset buttons from labelled byte sizes: sizes above 0 only, each value once. */
export function capacityPresets(sizes: readonly { label: (value: string) => string; bytes: number }[]): CapacityPreset[] {
  const seen = new Set<string>();
  const presets: CapacityPreset[] = [];
  for (const size of sizes) {
    if (!(size.bytes > 0)) continue;
    const value = gigabyteInputValue(size.bytes);
    if (seen.has(value)) continue;
    seen.add(value);
    presets.push({ label: size.label(value), value });
  }
  return presets;
}

/** A capacity in GB rounded to the nearest tenth, without decimals when whole (the capacity field's start). */
export function roundedGigabytes(bytes: number): string {
  const tenths = Math.round((Number.isFinite(bytes) ? bytes : 0) / GIGABYTE * 10);
  return tenths % 10 === 0 ? String(tenths / 10) : (tenths / 10).toFixed(1);
}

/** A capacity field as a number of GB, or null when it is not a finite number above 0. */
export function parseCapacity(text: string): number | null {
  const trimmed = text.trim();
  if (!trimmed) return null;
  const value = Number(trimmed);
  return Number.isFinite(value) && value > 0 ? value : null;
}

/** A date field's value as the activity query wants it (YYYY-MM-DD), or nothing. */
export function activityDate(value: string): string | undefined {
  return /^\d{4}-\d{2}-\d{2}$/.test(value) ? value : undefined;
}
