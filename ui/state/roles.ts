/** Role labels and descriptions, and capacities in GB. */

export const GIGABYTE = 1073741824;

const FULL_LABELS: Record<string, string> = {
  OWNER: "所有者",
  ADMIN: "管理员",
  EDITOR: "可编辑",
  VIEWER: "只读",
  MEMBER: "成员",
};

const SHORT_LABELS: Record<string, string> = {
  OWNER: "所有者",
  EDITOR: "可编辑",
  VIEWER: "只读",
};

export function roleLabel(role: string | null | undefined): string {
  if (!role) return "-";
  return FULL_LABELS[role] ?? role;
}

export function shortRoleLabel(role: string | null | undefined): string {
  if (!role) return "-";
  return SHORT_LABELS[role] ?? role;
}

export function roleDescription(role: string | null | undefined): string {
  switch (role) {
    case "OWNER":
      return "所有者：可以编辑空间资料、管理成员和邀请码、调整容量，并拥有空间内音乐库的全部管理权限。";
    case "EDITOR":
      return "可编辑：可以上传、整理和修改空间内音乐内容，但不能管理成员、邀请码或空间容量。";
    case "VIEWER":
      return "只读：可以浏览、播放、收藏和维护自己的歌单，但不能上传或修改空间音乐库。";
    default:
      return "成员：可以访问当前空间内允许查看的内容。";
  }
}

/** True when the role may upload and edit the library. */
export function canEditLibrary(role: string | null | undefined): boolean {
  return role !== "VIEWER";
}

/**
 * A byte count as the text of a capacity field: GB floored to one decimal,
 * never below 0. A typed value reaches the service rounded to whole bytes,
 * up to half a byte below the exact value; the floor allows that half byte,
 * so a capacity typed as 2.3 comes back as 2.3 and not 2.2.
 */
export function gigabyteInputValue(bytes: number): string {
  const safe = Number.isFinite(bytes) ? bytes : 0;
  const tenths = Math.max(0, Math.floor((safe * 10 + 5) / GIGABYTE));
  return tenths % 10 === 0 ? String(tenths / 10) : (tenths / 10).toFixed(1);
}

/** A capacity typed in GB as a whole number of bytes. */
export function gigabytesToBytes(gigabytes: number): number {
  return Math.round(gigabytes * GIGABYTE);
}
