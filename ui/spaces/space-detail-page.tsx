import { useEffect, useRef, useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { LogOut, Pencil, RefreshCw } from "lucide-react";
import { AlbumApi, PlaylistApi, SingerApi, SongApi, describeError, queryKeys, type Song } from "../client";
import {
  asCloudSongs,
  gigabytesToBytes,
  playerStore,
  roleLabel,
  SpaceApi,
  StatsApi,
  useDetailStore,
  usePlaylistDetailStore,
  useShellStore,
  useSpaceDetailStore,
  useSpaceStore,
  type PageId,
  type Space,
  type SpaceActivity,
  type SpaceInvitation,
  type SpaceMember,
} from "../state";
import { IconButton } from "../widgets";
import "../assets/spaces.css";
import { copyText } from "./clipboard";
import { ActivityTab, type ActivityFilters } from "./space-activity-tab";
import { CapacityDialog, ConfirmDialog, InvitationDialog, ProfileDialog, type Confirmation } from "./space-detail-dialogs";
import { MembersTab } from "./space-members-tab";
import { OverviewTab } from "./space-overview-tab";
import { activityDate, activityTarget, isDefaultSpace, parseCapacity, spaceAfterLeaving } from "./space-rules";
import { MessageLines, SpaceCover } from "./space-widgets";
import { useSpaceList } from "./use-space-list";

export interface SpaceDetailPageProps {
  onPageChange(page: PageId): void;
}

type Tab = "overview" | "members" | "activity";
type Dialog = "profile" | "capacity" | "invitation" | null;
type Action =
  | "switch"
  | "default"
  | "rename"
  | "cover"
  | "capacity"
  | "invite"
  | "role"
  | "remove"
  | "transfer"
  | "leave"
  | "cancel"
  | "open";

const PAGE_STEP = 30;
const COPIED_MS = 2000;
const ACTIVITY_POLL_MS = 10_000;
const NO_FILTERS: ActivityFilters = { startDate: "", endDate: "", type: "ALL" };
const TABS: { value: Tab; label: string }[] = [
  { value: "overview", label: "概览" },
  { value: "members", label: "成员" },
  { value: "activity", label: "动态" },
];

/** One space: figures, recent uploads and the log, members and invitations, the owner's tools. */
export function SpaceDetailPage({ onPageChange }: SpaceDetailPageProps) {
  const client = useQueryClient();
  const detailId = useSpaceDetailStore((state) => state.spaceId);
  const currentSpaceId = useSpaceStore((state) => state.currentSpaceId);
  const { query: list, spaces } = useSpaceList();
  const space: Space | undefined =
    spaces.find((item) => item.spaceId === detailId) ?? spaces.find((item) => item.spaceId === currentSpaceId);
  const spaceId = space?.spaceId ?? 0;
  const ownerView = space?.role === "OWNER";
  const isCurrent = spaceId > 0 && spaceId === currentSpaceId;

  const [tab, setTab] = useState<Tab>("overview");
  const [subTab, setSubTab] = useState<"members" | "invitations">("members");
  const [search, setSearch] = useState("");
  const [roleFilter, setRoleFilter] = useState("ALL");
  const [filters, setFilters] = useState<ActivityFilters>(NO_FILTERS);
  const [shown, setShown] = useState(PAGE_STEP);
  const [openingId, setOpeningId] = useState<number | null>(null);
  const [error, setError] = useState("");
  const [message, setMessage] = useState("");
  const [dialog, setDialog] = useState<Dialog>(null);
  const [confirmation, setConfirmation] = useState<Confirmation | null>(null);
  const [inviteRole, setInviteRole] = useState("EDITOR");
  const [lastInvitation, setLastInvitation] = useState<SpaceInvitation | null>(null);
  const [copiedCode, setCopiedCode] = useState("");
  const [coverBust, setCoverBust] = useState(0);
  const [running, setRunning] = useState<ReadonlySet<Action>>(new Set());
  const runningRef = useRef(new Set<Action>());
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => () => clearTimeout(copiedTimer.current), []);

  // A remembered id of a space that is no longer listed (nor is the current one) is forgotten.
  useEffect(() => {
    if (list.data && list.data.length > 0 && !space && detailId !== null) useSpaceDetailStore.getState().clear();
  }, [list.data, space, detailId]);

  const members = useQuery({
    queryKey: ["space", "members", spaceId],
    queryFn: () => SpaceApi.members(spaceId),
    enabled: spaceId > 0,
  });
  const startDate = activityDate(filters.startDate);
  const endDate = activityDate(filters.endDate);
  const activities = useQuery({
    queryKey: ["space", "activities", spaceId, startDate ?? "", endDate ?? "", filters.type, shown],
    queryFn: () => SpaceApi.activities(spaceId, { limit: shown + 1, startDate, endDate, type: filters.type }),
    enabled: spaceId > 0 && (tab === "overview" || tab === "activity"),
    refetchInterval: tab === "activity" ? ACTIVITY_POLL_MS : false,
    // while a filter or the shown count changes, keep the entries of the same space in view
    placeholderData: (previous, previousQuery) => (previousQuery?.queryKey[2] === spaceId ? previous : undefined),
  });
  const recentSongs = useQuery({
    queryKey: ["space", "recent-songs", spaceId],
    queryFn: () => SongApi.list({ pageNum: 1, pageSize: 5 }),
    enabled: isCurrent && tab === "overview",
  });
  const stats = useQuery({
    queryKey: queryKeys.stats(spaceId),
    queryFn: () => StatsApi.getSpaceStats(),
    enabled: isCurrent && tab === "overview",
  });
  const invitations = useQuery({
    queryKey: ["space", "invitations", spaceId],
    queryFn: () => SpaceApi.invitations(spaceId),
    enabled: spaceId > 0 && ownerView && tab === "members" && subTab === "invitations",
  });

  const activityList = activities.data ?? [];
  const shownActivities = activityList.slice(0, shown);
  const hasMore = activityList.length > shown;
  const songs: Song[] = isCurrent ? (recentSongs.data?.list ?? []) : [];

  function clearLines() {
    setError("");
    setMessage("");
  }

  /** Runs an action once at a time, with cleared lines and its failure in the error line. */
  async function run(action: Action, work: (target: Space) => Promise<void>, failure?: (text: string) => string) {
    if (runningRef.current.has(action)) return;
    clearLines();
    if (!space) {
      setError("当前空间信息还没加载完成。");
      return;
    }
    runningRef.current.add(action);
    setRunning(new Set(runningRef.current));
    try {
      await work(space);
    } catch (caught) {
      const text = describeError(caught);
      setError(failure ? failure(text) : text);
    } finally {
      runningRef.current.delete(action);
      setRunning(new Set(runningRef.current));
    }
  }
  const busy = (action: Action) => running.has(action);
  const stale = (...key: unknown[]) => void client.invalidateQueries({ queryKey: key });

  function refresh() {
    clearLines();
    void list.refetch();
    if (tab === "overview") {
      void activities.refetch();
      if (isCurrent) {
        void recentSongs.refetch();
        void stats.refetch();
      }
    } else if (tab === "members") {
      void members.refetch();
      if (ownerView && subTab === "invitations") void invitations.refetch();
    } else {
      void activities.refetch();
    }
  }
  const refreshing =
    list.isFetching ||
    (tab === "overview" && (activities.isFetching || recentSongs.isFetching || stats.isFetching)) ||
    (tab === "members" && (members.isFetching || invitations.isFetching)) ||
    (tab === "activity" && activities.isFetching);

  const switchHere = (then?: () => void) =>
    run("switch", async (target) => {
      if (target.spaceId !== useSpaceStore.getState().currentSpaceId) {
        await useSpaceStore.getState().switchSpace(target.spaceId, client);
        // the switch forgets the detail selection with every other view of the old space
        useSpaceDetailStore.getState().openSpace(target.spaceId);
      }
      then?.();
    });

  const makeDefault = () =>
    run("default", async (target) => {
      const answer = await SpaceApi.setDefault(target.spaceId);
      setMessage(`已将「${answer?.name || target.name}」设为默认空间。`);
      useSpaceStore.getState().updateDefaultSpace(target.spaceId);
      void list.refetch();
      stale("space");
    });

  const rename = (name: string) =>
    run("rename", async (target) => {
      const trimmed = name.trim();
      if (!trimmed) {
        setError("空间名称不能为空。");
        return;
      }
      const answer = await SpaceApi.rename(target.spaceId, trimmed);
      setDialog(null);
      setMessage("空间名称已更新。");
      if (target.spaceId === useSpaceStore.getState().currentSpaceId) {
        useSpaceStore.getState().updateCurrentSpaceName(answer?.name || trimmed);
      }
      stale("space");
    });

  const uploadCover = (file: File) =>
    run("cover", async (target) => {
      await SpaceApi.uploadCover(target.spaceId, file);
      setCoverBust(Date.now());
      setMessage("空间封面已更新。");
      stale("space");
    });

  const resize = (text: string) =>
    run("capacity", async (target) => {
      const gigabytes = parseCapacity(text);
      if (gigabytes === null) {
        setError("请输入有效的空间容量。");
        return;
      }
      const bytes = gigabytesToBytes(gigabytes);
      if (bytes < (target.storageUsed ?? 0)) {
        setError(`空间容量不能小于当前已用容量（${target.storageUsedFormatted}）。`);
        return;
      }
      await SpaceApi.resize(target.spaceId, bytes);
      setDialog(null);
      setMessage("空间容量已更新。");
      stale("space");
      stale("user-me");
    });

  async function copy(code: string, quiet = false) {
    try {
      await copyText(code);
      setCopiedCode(code);
      clearTimeout(copiedTimer.current);
      copiedTimer.current = setTimeout(() => setCopiedCode((marked) => (marked === code ? "" : marked)), COPIED_MS);
    } catch {
      if (!quiet) setError("复制失败，请手动选中邀请码复制。");
    }
  }

  const generate = () =>
    run("invite", async (target) => {
      const answer = await SpaceApi.createInvitation(target.spaceId, inviteRole);
      setLastInvitation(answer);
      setMessage(`邀请码已生成：${answer.code}`);
      void copy(answer.code, true);
      stale("space", "invitations", target.spaceId);
    });

  const changeRole = (member: SpaceMember, role: string) =>
    run("role", async (target) => {
      await SpaceApi.updateMemberRole(target.spaceId, member.userId, role);
      setMessage("成员权限已更新。");
      stale("space", "members", target.spaceId);
      stale("space", "activities", target.spaceId);
    });

  function confirm() {
    const current = confirmation;
    if (!current) return;
    const done = () => setConfirmation(null);
    if (current.kind === "remove") {
      void run("remove", async (target) => {
        await SpaceApi.removeMember(target.spaceId, current.member.userId);
        done();
        setMessage("成员已移除。");
        stale("space");
      });
    } else if (current.kind === "transfer") {
      void run("transfer", async (target) => {
        await SpaceApi.transferOwnership(target.spaceId, current.member.userId);
        done();
        setMessage("空间所有权已转让。");
        stale("space");
        if (target.spaceId === useSpaceStore.getState().currentSpaceId) {
          await useSpaceStore.getState().switchSpace(target.spaceId, client);
          useSpaceDetailStore.getState().openSpace(target.spaceId);
        }
      });
    } else if (current.kind === "leave") {
      void run("leave", async (target) => {
        await SpaceApi.leave(target.spaceId);
        done();
        let text = "已退出空间。";
        const store = useSpaceStore.getState();
        if (target.spaceId === store.currentSpaceId) {
          const next = spaceAfterLeaving(
            (await store.loadSpaces()).filter((item) => item.spaceId !== target.spaceId),
            target.spaceId,
          );
          if (next) await useSpaceStore.getState().switchSpace(next.spaceId, client);
          else {
            useSpaceStore.getState().clearCurrentSpace(client);
            text = "已退出空间，目前没有其他可访问空间。";
          }
        } else {
          stale("space");
        }
        useSpaceDetailStore.getState().clear();
        // the detail page closes: the shell's notice line carries the result to the list
        useShellStore.getState().setNotice(text);
        onPageChange("spaces");
      });
    } else {
      void run("cancel", async (target) => {
        await SpaceApi.cancelInvitation(target.spaceId, current.invitation.invitationId);
        done();
        setMessage("邀请码已撤销。");
        stale("space", "invitations", target.spaceId);
      });
    }
  }

  const openActivity = (activity: SpaceActivity) => {
    const target = activityTarget(activity);
    if (!target || openingId !== null) return;
    return run(
      "open",
      async (shownSpace) => {
        setOpeningId(activity.id);
        try {
          if (shownSpace.spaceId !== useSpaceStore.getState().currentSpaceId) {
            await useSpaceStore.getState().switchSpace(shownSpace.spaceId, client);
          }
          if (target.type === "SONG") {
            const song = await SongApi.detail(target.id);
            playerStore.getState().setCurrentSong(asCloudSongs([song])[0]);
            setMessage(`已开始播放《${song.title}》。`);
          } else if (target.type === "ALBUM") {
            useDetailStore.getState().openAlbum(await AlbumApi.detail(target.id));
            onPageChange("library-album-detail");
          } else if (target.type === "SINGER") {
            useDetailStore.getState().openSinger(await SingerApi.detail(target.id));
            onPageChange("library-singer-detail");
          } else {
            await PlaylistApi.detail(target.id);
            usePlaylistDetailStore.getState().openPlaylist(target.id);
            onPageChange("playlist-detail");
          }
        } finally {
          setOpeningId(null);
        }
      },
      (text) => `无法打开该动态关联的内容：${text}`,
    );
  };

  function goLibrary() {
    if (isCurrent) {
      clearLines();
      onPageChange("library");
    } else void switchHere(() => onPageChange("library"));
  }

  function openDialog(next: Dialog) {
    clearLines();
    if (next === "invitation") {
      setInviteRole("EDITOR");
      setLastInvitation(null);
      setCopiedCode("");
    }
    setDialog(next);
  }

  function changeFilters(next: ActivityFilters) {
    setFilters(next);
    setShown(PAGE_STEP);
  }

  if (!space) {
    if (list.isPending && list.fetchStatus !== "idle") {
      return (
        <section className="space-page">
          <p className="space-empty">加载空间详情中...</p>
        </section>
      );
    }
    return (
      <section className="space-page">
        <div className="space-empty">
          <p>没有找到空间详情，请从空间列表重新进入。</p>
          <button type="button" className="button secondary" onClick={() => onPageChange("spaces")}>
            返回空间列表
          </button>
        </div>
      </section>
    );
  }

  const isDefault = isDefaultSpace(space);
  const tabError =
    error ||
    (tab === "members" && members.isError ? describeError(members.error) : "") ||
    (tab === "activity" && activities.isError ? describeError(activities.error) : "");

  return (
    <section className="space-page space-detail">
      <header className="space-detail-head">
        <SpaceCover space={space} bust={coverBust} large />
        <div className="space-detail-title">
          <div className="space-detail-name">
            <h1>{space.name}</h1>
            {ownerView && (
              <IconButton label="编辑空间资料" onClick={() => openDialog("profile")}>
                <Pencil size={15} aria-hidden="true" />
              </IconButton>
            )}
            {isCurrent && <span className="badge">当前空间</span>}
          </div>
          <p className="space-detail-role">
            {roleLabel(space.role)}
            {isDefault ? " · 默认空间" : ""}
          </p>
        </div>
        <div className="space-detail-actions">
          <button type="button" className="button secondary" disabled={refreshing} onClick={refresh}>
            <RefreshCw size={15} className={refreshing ? "spin" : ""} aria-hidden="true" />
            {refreshing ? "刷新中" : "刷新"}
          </button>
          <button
            type="button"
            className="button secondary"
            onClick={() => {
              useSpaceDetailStore.getState().clear();
              onPageChange("spaces");
            }}
          >
            返回空间列表
          </button>
          {!isDefault && (
            <button type="button" className="button secondary" disabled={busy("default")} onClick={() => void makeDefault()}>
              {busy("default") ? "设置中..." : "设为默认"}
            </button>
          )}
          {!ownerView && (
            <button type="button" className="button danger" disabled={busy("leave")} onClick={() => { clearLines(); setConfirmation({ kind: "leave" }); }}>
              <LogOut size={15} aria-hidden="true" />
              {busy("leave") ? "退出中..." : "退出空间"}
            </button>
          )}
          <button type="button" className="button primary" disabled={isCurrent || busy("switch")} onClick={() => void switchHere()}>
            {isCurrent ? "正在使用" : busy("switch") ? "切换中..." : "切换到此空间"}
          </button>
        </div>
      </header>

      <div className="library-tabs space-tabs" role="group" aria-label="空间详情">
        {TABS.map((item) => (
          <button
            key={item.value}
            type="button"
            className={`library-tab${tab === item.value ? " is-active" : ""}`}
            aria-pressed={tab === item.value}
            onClick={() => setTab(item.value)}
          >
            {item.label}
          </button>
        ))}
      </div>

      <MessageLines error={tabError} message={message} />

      {tab === "overview" && (
        <OverviewTab
          space={space}
          isCurrent={isCurrent}
          ownerView={ownerView}
          stats={isCurrent ? stats.data : undefined}
          statsLoading={isCurrent && stats.isPending && stats.fetchStatus !== "idle"}
          memberCount={members.data?.length ?? 0}
          membersLoading={members.isPending}
          membersFailed={members.isError}
          activities={shownActivities}
          hasMoreActivities={hasMore}
          activitiesLoading={activities.isPending}
          songs={songs}
          songsLoading={isCurrent && recentSongs.isPending}
          switching={busy("switch")}
          openingId={openingId}
          onCapacity={() => openDialog("capacity")}
          onLibrary={goLibrary}
          onSwitch={() => void switchHere()}
          onPlay={(index) => playerStore.getState().setQueueAndPlay(asCloudSongs(songs), index)}
          onAllActivities={() => setTab("activity")}
          onOpenActivity={(activity) => void openActivity(activity)}
        />
      )}
      {tab === "members" && (
        <MembersTab
          ownerView={ownerView}
          members={members.data ?? []}
          loading={members.isPending}
          failed={members.isError}
          subTab={subTab}
          onSubTab={setSubTab}
          search={search}
          roleFilter={roleFilter}
          onSearch={setSearch}
          onRoleFilter={setRoleFilter}
          busy={{ role: busy("role"), remove: busy("remove"), transfer: busy("transfer"), cancel: busy("cancel") }}
          onChangeRole={(member, role) => void changeRole(member, role)}
          onRemove={(member) => { clearLines(); setConfirmation({ kind: "remove", member }); }}
          onTransfer={(member) => { clearLines(); setConfirmation({ kind: "transfer", member }); }}
          invitations={{
            list: invitations.data ?? [],
            loading: invitations.isPending,
            fetching: invitations.isFetching,
            error: invitations.error,
          }}
          copiedCode={copiedCode}
          onGenerate={() => openDialog("invitation")}
          onCopy={(code) => {
            clearLines();
            void copy(code);
          }}
          onCancel={(invitation) => { clearLines(); setConfirmation({ kind: "cancel", invitation }); }}
        />
      )}
      {tab === "activity" && (
        <ActivityTab
          filters={filters}
          onFilters={changeFilters}
          onClear={() => changeFilters(NO_FILTERS)}
          entries={shownActivities}
          hasMore={hasMore}
          loading={activities.isPending}
          loadingMore={activities.isFetching && activities.isPlaceholderData}
          openingId={openingId}
          onOpen={(activity) => void openActivity(activity)}
          onMore={() => setShown((count) => count + PAGE_STEP)}
        />
      )}

      {dialog === "profile" && ownerView && (
        <ProfileDialog
          error={error}
          space={space}
          bust={coverBust}
          saving={busy("rename")}
          uploading={busy("cover")}
          onClose={() => setDialog(null)}
          onRename={(name) => void rename(name)}
          onCover={(file) => void uploadCover(file)}
        />
      )}
      {dialog === "capacity" && ownerView && (
        <CapacityDialog error={error} space={space} saving={busy("capacity")} onClose={() => setDialog(null)} onSave={(text) => void resize(text)} />
      )}
      {dialog === "invitation" && ownerView && (
        <InvitationDialog
          error={error}
          role={inviteRole}
          result={lastInvitation}
          copied={lastInvitation !== null && copiedCode === lastInvitation.code}
          generating={busy("invite")}
          onRoleChange={setInviteRole}
          onGenerate={() => void generate()}
          onCopy={(code) => void copy(code)}
          onClose={() => setDialog(null)}
        />
      )}
      {confirmation && (
        <ConfirmDialog
          error={error}
          confirmation={confirmation}
          space={space}
          busy={busy("remove") || busy("transfer") || busy("leave") || busy("cancel")}
          onConfirm={confirm}
          onClose={() => setConfirmation(null)}
        />
      )}
    </section>
  );
}
