/** Records of the spaces endpoints. */

export type SpaceRole = "OWNER" | "EDITOR" | "VIEWER";

export interface Space {
  spaceId: number;
  name: string;
  role: string;
  isDefault: number | boolean;
  coverUrl: string;
  storageLimit: number;
  storageUsed: number;
  storageLimitFormatted: string;
  storageUsedFormatted: string;
  usagePercent: number;
  songCount: number;
}

export interface SpaceSwitchResult {
  accessToken: string;
  spaceId: number;
  spaceName?: string;
  role?: string;
}

export interface SpaceMember {
  userId: number;
  nickname?: string;
  phone: string;
  role: string;
}

export interface SpaceInvitation {
  invitationId: number;
  code: string;
  role: string;
  usedCount: number;
  maxUses: number;
  expiresAt: string;
  status: string;
}

export interface SpaceActivity {
  id: number;
  title: string;
  content?: string;
  nickname?: string;
  phone?: string;
  createTime: string;
  targetType?: string;
  targetId?: number;
}

export interface SpaceStats {
  songCount: number;
  singerCount: number;
  albumCount: number;
  playlistCount: number;
  favoriteCount: number;
  storageUsedFormatted: string;
  storageLimitFormatted: string;
  usagePercent: number;
  spaceName: string;
  overQuota: boolean;
}

export interface ActivityQuery {
  limit?: number;
  startDate?: string;
  endDate?: string;
  type?: string;
}
