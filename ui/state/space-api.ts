/** Calls of the spaces endpoints and the statistics of the current space. */
import { ApiClient, type RequestOptions } from "../client";
import type {
  ActivityQuery,
  Space,
  SpaceActivity,
  SpaceInvitation,
  SpaceMember,
  SpaceStats,
  SpaceSwitchResult,
} from "./space-records";

export const SpaceApi = {
  list(options?: RequestOptions): Promise<Space[]> {
    return ApiClient.get<Space[]>("/api/spaces", undefined, options);
  },
  switch(spaceId: number): Promise<SpaceSwitchResult> {
    return ApiClient.post<SpaceSwitchResult>(`/api/spaces/${spaceId}/switch`, {});
  },
  setDefault(spaceId: number): Promise<Space> {
    return ApiClient.put<Space>(`/api/spaces/${spaceId}/default`, {});
  },
  create(name: string, storageLimit: number): Promise<Space> {
    return ApiClient.post<Space>("/api/spaces", { name, storageLimit });
  },
  rename(spaceId: number, name: string): Promise<Space> {
    return ApiClient.put<Space>(`/api/spaces/${spaceId}`, { name });
  },
  resize(spaceId: number, storageLimit: number): Promise<unknown> {
    return ApiClient.put(`/api/spaces/${spaceId}/quota`, { storageLimit });
  },
  uploadCover(spaceId: number, file: Blob | File): Promise<unknown> {
    const form = new FormData();
    form.append("file", file);
    return ApiClient.upload(`/api/spaces/${spaceId}/cover`, form);
  },
  /** Path of the space cover; none when the space has no cover. */
  coverPath(spaceId: number, coverUrl: string | null | undefined): string | null {
    if (!coverUrl) return null;
    return `/api/spaces/${spaceId}/cover?key=${encodeURIComponent(coverUrl)}`;
  },
  members(spaceId: number, options?: RequestOptions): Promise<SpaceMember[]> {
    return ApiClient.get<SpaceMember[]>(`/api/spaces/${spaceId}/members`, undefined, options);
  },
  updateMemberRole(spaceId: number, userId: number, role: string): Promise<unknown> {
    return ApiClient.put(`/api/spaces/${spaceId}/members/${userId}/role`, { role });
  },
  removeMember(spaceId: number, userId: number): Promise<unknown> {
    return ApiClient.delete(`/api/spaces/${spaceId}/members/${userId}`);
  },
  transferOwnership(spaceId: number, userId: number): Promise<unknown> {
    return ApiClient.put(`/api/spaces/${spaceId}/members/${userId}/owner`, {});
  },
  leave(spaceId: number): Promise<unknown> {
    return ApiClient.delete(`/api/spaces/${spaceId}/members/me`);
  },
  invitations(spaceId: number, options?: RequestOptions): Promise<SpaceInvitation[]> {
    return ApiClient.get<SpaceInvitation[]>(`/api/spaces/${spaceId}/invitations`, undefined, options);
  },
  createInvitation(spaceId: number, role: string): Promise<SpaceInvitation> {
    return ApiClient.post<SpaceInvitation>(`/api/spaces/${spaceId}/invitations`, {
      role,
      maxUses: 1,
      expireHours: 168,
    });
  },
  cancelInvitation(spaceId: number, invitationId: number): Promise<unknown> {
    return ApiClient.delete(`/api/spaces/${spaceId}/invitations/${invitationId}`);
  },
  acceptInvitation(code: string): Promise<Space> {
    return ApiClient.post<Space>("/api/spaces/invitations/accept", { code });
  },
  activities(spaceId: number, query: ActivityQuery = {}, options?: RequestOptions): Promise<SpaceActivity[]> {
    const { limit = 30, startDate, endDate, type } = query;
    return ApiClient.get<SpaceActivity[]>(`/api/spaces/${spaceId}/activities`, {
      limit,
      startDate,
      endDate,
      type: type === "ALL" ? undefined : type,
    }, options);
  },
};

export const StatsApi = {
  getSpaceStats(options?: RequestOptions): Promise<SpaceStats> {
    return ApiClient.get<SpaceStats>("/api/stats", undefined, options);
  },
};
