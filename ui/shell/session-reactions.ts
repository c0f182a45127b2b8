/** Reactions to the HTTP client's window events: sign-out, space fallback and role refresh. */
import type { QueryClient } from "@tanstack/react-query";
import {
  AUTH_EXPIRED_EVENT,
  SPACE_ACCESS_LOST_EVENT,
  SPACE_LIST_STALE_EVENT,
  SPACE_ROLE_STALE_EVENT,
  useSessionStore,
} from "../client";
import { shortRoleLabel, useShellStore, useSpaceStore } from "../state";

function signOut(client: QueryClient): void {
  useSessionStore.getState().logout();
  client.clear();
}

export function signOutReaction(client: QueryClient): void {
  signOut(client);
  const shell = useShellStore.getState();
  shell.resetToPage("library");
  shell.dismissNotice();
}

let fallbackRunning = false;
let roleRefreshRunning = false;

/** Moves to another accessible space after the current one was refused. One run at a time. */
export async function spaceFallback(client: QueryClient): Promise<void> {
  if (fallbackRunning) return;
  fallbackRunning = true;
  const shell = useShellStore.getState();
  try {
    const spaces = useSpaceStore.getState();
    const lost = spaces.currentSpaceId;
    let list;
    let chosen;
    try {
      list = await spaces.loadSpaces();
      chosen =
        list.find((space) => Boolean(space.isDefault) && space.spaceId !== lost) ??
        list.find((space) => space.spaceId !== lost) ??
        list[0];
      if (chosen) {
        if (chosen.spaceId !== lost) {
          // A later change (the user's own switch, a sign-out) took over: it has the last word.
          const applied = await useSpaceStore.getState().switchSpace(chosen.spaceId, client);
          if (!applied) return;
        } else client.clear();
      }
    } catch {
      signOut(client);
      shell.setNotice("当前空间权限已变化，刷新空间列表失败，请重新登录。");
      shell.resetToPage("library");
      return;
    }
    if (chosen) {
      shell.setNotice(`当前空间权限已变化，已切换到「${chosen.name}」。`);
      shell.resetToPage("spaces");
    } else {
      signOut(client);
      shell.setNotice("当前空间权限已变化，暂时没有可访问空间，请重新登录或联系空间所有者。");
      shell.resetToPage("library");
    }
  } finally {
    fallbackRunning = false;
  }
}

/**
 * Reloads the role of the current space after a refusal for rights. One run
 * at a time. The refusal alone does not mean the role changed (a viewer may
 * edit only their own playlists), so the notice comes only when the listed
 * role differs from the one held.
 */
export async function roleRefresh(client: QueryClient): Promise<void> {
  if (roleRefreshRunning) return;
  roleRefreshRunning = true;
  try {
    const store = useSpaceStore.getState();
    const spaceId = store.currentSpaceId;
    const list = await store.loadSpaces();
    const now = useSpaceStore.getState();
    if (now.currentSpaceId !== spaceId) return;
    const current = list.find((space) => space.spaceId === spaceId);
    if (!current) return;
    const role = current.role ?? "";
    const held = now.role;
    now.updateCurrentSpaceRole(role);
    void client.invalidateQueries({ queryKey: ["user-me"] });
    if (role !== held) useShellStore.getState().setNotice(`当前空间角色已更新为「${shortRoleLabel(role)}」。`);
  } catch {
    // a failed reload is silent
  } finally {
    roleRefreshRunning = false;
  }
}

/** A refusal about a space other than the current one: only the space lists are out of date. */
export function spaceListStale(client: QueryClient): void {
  void client.invalidateQueries({ queryKey: ["space"] });
}

/** Installs the reactions for the life of the window; returns their removal. */
export function installSessionReactions(client: QueryClient): () => void {
  const reactions: [string, () => void][] = [
    [AUTH_EXPIRED_EVENT, () => signOutReaction(client)],
    [SPACE_ACCESS_LOST_EVENT, () => void spaceFallback(client)],
    [SPACE_ROLE_STALE_EVENT, () => void roleRefresh(client)],
    [SPACE_LIST_STALE_EVENT, () => spaceListStale(client)],
  ];
  for (const [name, reaction] of reactions) window.addEventListener(name, reaction);
  return () => {
    for (const [name, reaction] of reactions) window.removeEventListener(name, reaction);
  };
}
