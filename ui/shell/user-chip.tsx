import { useEffect, useRef, useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { LogOut, Users, UserRound } from "lucide-react";
import { ApiClient, queryKeys, useSessionStore } from "../client";
import { useCachedImage, useCurrentSpaceId, useRunningDownloads, type PageId } from "../state";
import { useUploadStore } from "../upload";
import { useHideTooltips, useMenuFocus } from "../widgets";
import { SignOutDialog } from "./sign-out-dialog";

interface Profile {
  nickname?: string;
  phone?: string;
  avatarUrl?: string;
}

export interface UserChipProps {
  onPageChange(page: PageId): void;
}

/** What signing out would stop: "上传", "下载", "上传和下载", or nothing. */
export function runningWork(uploading: boolean, downloading: boolean): string {
  if (uploading && downloading) return "上传和下载";
  if (uploading) return "上传";
  return downloading ? "下载" : "";
}

/** Avatar and name of the signed-in user, with the user menu. */
export function UserChip({ onPageChange }: UserChipProps) {
  const isLoggedIn = useSessionStore((state) => state.isLoggedIn);
  const phone = useSessionStore((state) => state.phone);
  const spaceId = useCurrentSpaceId();
  const client = useQueryClient();
  const [open, setOpen] = useState(false);
  const [avatarFailed, setAvatarFailed] = useState(false);
  useHideTooltips(open);
  const rootRef = useRef<HTMLDivElement>(null);
  const menuRef = useMenuFocus<HTMLDivElement>(open);

  const profile = useQuery({
    queryKey: queryKeys.userProfile(spaceId),
    queryFn: ({ signal }) => ApiClient.get<Profile>("/api/user/profile", undefined, { signal }),
    enabled: isLoggedIn,
    staleTime: 60_000,
  });

  const avatarUrl = profile.data?.avatarUrl ?? "";
  const cached = useCachedImage(
    avatarUrl ? `/api/user/avatar/image?v=${encodeURIComponent(avatarUrl)}` : null,
    isLoggedIn,
  );
  const avatarSrc = cached || avatarUrl;
  useEffect(() => setAvatarFailed(false), [avatarSrc]);

  useEffect(() => {
    if (!open) return;
    const onPointerDown = (event: MouseEvent) => {
      if (rootRef.current && event.target instanceof Node && !rootRef.current.contains(event.target)) setOpen(false);
    };
    document.addEventListener("mousedown", onPointerDown);
    return () => document.removeEventListener("mousedown", onPointerDown);
  }, [open]);

  const name = profile.data?.nickname?.trim() || phone || "用户";
  const letter = Array.from(name)[0] ?? "用";

  function go(page: PageId) {
    setOpen(false);
    onPageChange(page);
  }

  const [confirming, setConfirming] = useState("");

  function signOutNow() {
    setConfirming("");
    // Signing out ends what still runs with this session.
    if (useUploadStore.getState().running) useUploadStore.getState().cancel();
    useSessionStore.getState().logout();
    client.clear();
  }

  function signOut() {
    setOpen(false);
    const running = runningWork(useUploadStore.getState().running, useRunningDownloads.getState().count > 0);
    if (running) setConfirming(running);
    else signOutNow();
  }

  return (
    <div className="user-chip-wrap" ref={rootRef}>
      <button type="button" className="user-chip" title="用户中心" aria-expanded={open} onClick={() => setOpen(!open)}>
        <span className="avatar">
          <span className="avatar-letter">{letter}</span>
          {avatarSrc && !avatarFailed && <img src={avatarSrc} alt="" onError={() => setAvatarFailed(true)} />}
        </span>
        <span className="user-name">{name}</span>
      </button>
      {open && (
        <div className="menu user-menu" role="menu" ref={menuRef}>
          <button type="button" role="menuitem" onClick={() => go("user-center")}>
            <UserRound size={15} aria-hidden="true" />
            用户中心
          </button>
          <button type="button" role="menuitem" onClick={() => go("spaces")}>
            <Users size={15} aria-hidden="true" />
            空间
          </button>
          <button type="button" role="menuitem" className="danger" onClick={signOut}>
            <LogOut size={15} aria-hidden="true" />
            退出登录
          </button>
        </div>
      )}
      {confirming && <SignOutDialog running={confirming} onConfirm={signOutNow} onDismiss={() => setConfirming("")} />}
    </div>
  );
}
