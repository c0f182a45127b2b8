/** The current space: id, name and role, switched with a fresh token. */
import type { QueryClient } from "@tanstack/react-query";
import { create } from "zustand";
import { SPACE_ROLE_STALE_EVENT, setAccessToken, setRequestSpace, useSessionStore } from "../client";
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

/**
 * How the current space changed: applied from a sign-in answer, switched, or
 * cleared. A switch and a clear carry the query cache whose space-bound
 * entries go with the previous space; a sign-in leaves the cache as it is.
 */
export type SpaceChange =
  | { kind: "signed-in" }
  | { kind: "switched"; client: QueryClient }
  | { kind: "cleared"; client: QueryClient };

type SpaceChangeListener = (change: SpaceChange) => void;

const changeListeners = new Set<SpaceChangeListener>();

/**
 * Listens for changes of the current space; the listener runs right after the
 * new token, keys and state are in place. Returns the removal.
 */
export function onSpaceChange(listener: SpaceChangeListener): () => void {
  changeListeners.add(listener);
  return () => changeListeners.delete(listener);
}

function announce(change: SpaceChange): void {
  for (const listener of [...changeListeners]) listener(change);
}

export interface SpaceState {
  currentSpaceId: number;
  currentSpaceName: string;
  role: string;
  spaces: Space[];
  restore(): void;
  applyAuthSpace(answer: AuthSpace): void;
  loadSpaces(): Promise<Space[]>;
  /** Resolves true when this switch applied, false when a later change took over first. */
  switchSpace(spaceId: number, client: QueryClient): Promise<boolean>;
  clearCurrentSpace(client: QueryClient): void;
  updateCurrentSpaceRole(role: string | null | undefined): void;
  updateCurrentSpaceName(name: string | null | undefined): void;
  updateDefaultSpace(spaceId: number): void;
}

/**
 * Raised by every change of the current space; a switch whose answer arrives
 * after a later change was started is dropped, so the last choice wins.
 */
let changeTicket = 0;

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
    changeTicket += 1;
    writeCurrent(answer.spaceId, name, role);
    set({ currentSpaceId: answer.spaceId, currentSpaceName: name, role });
    announce({ kind: "signed-in" });
  },

  async loadSpaces() {
    const list = await SpaceApi.list();
    const spaces = Array.isArray(list) ? list : [];
    set({ spaces });
    return spaces;
  },

  async switchSpace(spaceId, client) {
    changeTicket += 1;
    const ticket = changeTicket;
    let answer;
    try {
      answer = await SpaceApi.switch(spaceId);
    } catch (failure) {
      if (ticket !== changeTicket) return false;
      throw failure;
    }
    // A later switch, sign-in, sign-out or clear has been started: this answer waits for nobody.
    if (ticket !== changeTicket) return false;
    setAccessToken(answer.accessToken);
    const name = answer.spaceName ?? "";
    const role = answer.role ?? "";
    writeCurrent(answer.spaceId, name, role);
    set({ currentSpaceId: answer.spaceId, currentSpaceName: name, role });
    announce({ kind: "switched", client });
    return true;
  },

  clearCurrentSpace(client) {
    changeTicket += 1;
    localStorage.removeItem(SPACE_ID_KEY);
    localStorage.removeItem(SPACE_NAME_KEY);
    localStorage.removeItem(SPACE_ROLE_KEY);
    set({ currentSpaceId: 0, currentSpaceName: "", role: "", spaces: [] });
    announce({ kind: "cleared", client });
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

// The HTTP client learns which space its token stands for, to tell refusals
// about the current space from refusals about another one.
setRequestSpace(useSpaceStore.getState().currentSpaceId);
useSpaceStore.subscribe((state) => setRequestSpace(state.currentSpaceId));

// Signing out (or in as somebody else) ends every change in flight: a switch
// answered after it belongs to a session that is over and must not install
// its token or write the current space.
useSessionStore.subscribe((state, previous) => {
  if (state.isLoggedIn !== previous.isLoggedIn || state.userId !== previous.userId) changeTicket += 1;
});

/**
 * When a fresh list shows another role in the current space than the one in
 * use (an owner changed it meanwhile), the shell's role refresh runs as it
 * does after a refused request.
 */
export function refreshRoleWhenListedDiffers(list: readonly Space[]): void {
  const { currentSpaceId, role } = useSpaceStore.getState();
  const listed = list.find((space) => space.spaceId === currentSpaceId);
  if (listed?.role && listed.role !== role) {
    window.dispatchEvent(new CustomEvent(SPACE_ROLE_STALE_EVENT, { detail: { path: "/api/spaces" } }));
  }
}

/** Current space id, for query keys. */
export function useCurrentSpaceId(): number {
  return useSpaceStore((state) => state.currentSpaceId);
}
