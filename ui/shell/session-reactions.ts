/** Reactions to the HTTP client's window events: sign-out, space fallback and role refresh. */
import type { QueryClient } from "@tanstack/react-query";
import { AUTH_EXPIRED_EVENT, SPACE_ACCESS_LOST_EVENT, SPACE_ROLE_STALE_EVENT, useSessionStore } from "../client";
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
        if (chosen.spaceId !== lost) await useSpaceStore.getState().switchSpace(chosen.spaceId, client);
        else client.clear();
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

/** Reloads the role of the current space after a refusal for rights. One run at a time. */
export async function roleRefresh(client: QueryClient): Promise<void> {
  if (roleRefreshRunning) return;
  roleRefreshRunning = true;
  try {
    const store = useSpaceStore.getState();
    const list = await store.loadSpaces();
    const current = list.find((space) => space.spaceId === useSpaceStore.getState().currentSpaceId);
    if (!current) return;
    const role = current.role ?? "";
    useSpaceStore.getState().updateCurrentSpaceRole(role);
    void client.invalidateQueries({ queryKey: ["user-me"] });
    useShellStore.getState().setNotice(`当前空间角色已更新为「${shortRoleLabel(role)}」。`);
  } catch {
    // a failed reload is silent
  } finally {
    roleRefreshRunning = false;
  }
}

/** Installs the three reactions for the life of the window; returns their removal. */
export function installSessionReactions(client: QueryClient): () => void {
  const onExpired = () => signOutReaction(client);
  const onLost = () => void spaceFallback(client);
  const onStale = () => void roleRefresh(client);
  window.addEventListener(AUTH_EXPIRED_EVENT, onExpired);
  window.addEventListener(SPACE_ACCESS_LOST_EVENT, onLost);
  window.addEventListener(SPACE_ROLE_STALE_EVENT, onStale);
  return () => {
    window.removeEventListener(AUTH_EXPIRED_EVENT, onExpired);
    window.removeEventListener(SPACE_ACCESS_LOST_EVENT, onLost);
    window.removeEventListener(SPACE_ROLE_STALE_EVENT, onStale);
  };
}
