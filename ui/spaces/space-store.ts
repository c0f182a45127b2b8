/** The current space: id, name and role, switched with a fresh token. */
import type { QueryClient } from "@tanstack/react-query";
import { create } from "zustand";
import { setAccessToken } from "../client";
import { resetSpaceQueries, resetSpaceViews } from "../shell/space-reset";
import { SpaceApi } from "./space-api";
import type { Space } from "./space-records";

export const SPACE_ID_KEY = "music.spaceId";
export const SPACE_NAME_KEY = "music.spaceName";
export const SPACE_ROLE_KEY = "music.spaceRole";

export interface AuthSpace {
  spaceId: number;
  spaceName?: string | null;
  role?: string | null;
}

export interface SpaceState {
  currentSpaceId: number;
  currentSpaceName: string;
  role: string;
  spaces: Space[];
  restore(): void;
  applyAuthSpace(answer: AuthSpace): void;
  loadSpaces(): Promise<Space[]>;
  switchSpace(spaceId: number, client: QueryClient): Promise<void>;
  clearCurrentSpace(client: QueryClient): void;
  updateCurrentSpaceRole(role: string | null | undefined): void;
  updateCurrentSpaceName(name: string | null | undefined): void;
  updateDefaultSpace(spaceId: number): void;
}

function writeCurrent(spaceId: number, name: string, role: string): void {
  localStorage.setItem(SPACE_ID_KEY, String(spaceId));
  localStorage.setItem(SPACE_NAME_KEY, name);
  localStorage.setItem(SPACE_ROLE_KEY, role);
}

export const useSpaceStore = create<SpaceState>((set, get) => ({
  currentSpaceId: 0,
  currentSpaceName: "",
  role: "OWNER",
  spaces: [],

  restore() {
    const id = Number(localStorage.getItem(SPACE_ID_KEY) ?? "");
    set({
      currentSpaceId: Number.isFinite(id) && id > 0 ? id : 0,
      currentSpaceName: localStorage.getItem(SPACE_NAME_KEY) ?? "",
      role: localStorage.getItem(SPACE_ROLE_KEY) ?? "OWNER",
    });
  },

  applyAuthSpace(answer) {
    const name = answer.spaceName ?? "";
    const role = answer.role || "OWNER";
    writeCurrent(answer.spaceId, name, role);
    set({ currentSpaceId: answer.spaceId, currentSpaceName: name, role });
    resetSpaceViews();
  },

  async loadSpaces() {
    const list = await SpaceApi.list();
    const spaces = Array.isArray(list) ? list : [];
    set({ spaces });
    return spaces;
  },

  async switchSpace(spaceId, client) {
    const answer = await SpaceApi.switch(spaceId);
    setAccessToken(answer.accessToken);
    const name = answer.spaceName ?? "";
    const role = answer.role ?? "";
    writeCurrent(answer.spaceId, name, role);
    set({ currentSpaceId: answer.spaceId, currentSpaceName: name, role });
    resetSpaceViews();
    resetSpaceQueries(client);
  },

  clearCurrentSpace(client) {
    localStorage.removeItem(SPACE_ID_KEY);
    localStorage.removeItem(SPACE_NAME_KEY);
    localStorage.removeItem(SPACE_ROLE_KEY);
    set({ currentSpaceId: 0, currentSpaceName: "", role: "", spaces: [] });
    resetSpaceViews();
    resetSpaceQueries(client);
  },

  updateCurrentSpaceRole(role) {
    const value = role ?? "";
    localStorage.setItem(SPACE_ROLE_KEY, value);
    set({ role: value });
  },

  updateCurrentSpaceName(name) {
    const value = name ?? "";
    localStorage.setItem(SPACE_NAME_KEY, value);
    const { currentSpaceId, spaces } = get();
    set({
      currentSpaceName: value,
      spaces: value
        ? spaces.map((space) => (space.spaceId === currentSpaceId ? { ...space, name: value } : space))
        : spaces,
    });
  },

  updateDefaultSpace(spaceId) {
    set({ spaces: get().spaces.map((space) => ({ ...space, isDefault: space.spaceId === spaceId ? 1 : 0 })) });
  },
}));

export const SpaceStore = useSpaceStore;

/** Current space id, for query keys. */
export function useCurrentSpaceId(): number {
  return useSpaceStore((state) => state.currentSpaceId);
}
