/** The service's calls about the signed-in user and feedback. */
import { ApiClient } from "../client";

export interface UserMe {
  spaceName?: string;
  usagePercent?: number;
  storageUsedFormatted?: string;
  storageLimitFormatted?: string;
  overQuota?: boolean;
}

export interface UserProfile {
  nickname?: string;
  phone?: string;
  avatarUrl?: string;
}

export type FeedbackType = "BUG" | "FEATURE" | "EXPERIENCE" | "OTHER";

export interface FeedbackBody {
  type: FeedbackType;
  title: string;
  content: string;
  contact: string;
}

export const UserApi = {
  me(): Promise<UserMe> {
    return ApiClient.get<UserMe>("/api/user/me");
  },
  profile(): Promise<UserProfile> {
    return ApiClient.get<UserProfile>("/api/user/profile");
  },
  updateProfile(nickname: string): Promise<unknown> {
    return ApiClient.put("/api/user/profile", { nickname });
  },
  uploadAvatar(file: Blob, fileName = "avatar.png"): Promise<unknown> {
    const form = new FormData();
    form.append("file", file, fileName);
    return ApiClient.upload("/api/user/avatar", form);
  },
  changePassword(oldPassword: string, newPassword: string, confirmPassword: string): Promise<unknown> {
    return ApiClient.put("/api/user/password", { oldPassword, newPassword, confirmPassword });
  },
  deleteAccount(phone: string, password: string, confirmText: string): Promise<unknown> {
    return ApiClient.post("/api/user/account/delete", { phone, password, confirmText });
  },
};

/** Path of the avatar image for the image cache: the stored address and the cache-bust value. */
export function avatarImagePath(avatarUrl: string, bust: number): string {
  return `/api/user/avatar/image?v=${encodeURIComponent(avatarUrl)}&t=${bust}`;
}

export const FeedbackApi = {
  create(body: FeedbackBody): Promise<unknown> {
    return ApiClient.post("/api/feedback", { ...body });
  },
};
