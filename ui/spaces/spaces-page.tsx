import { useRef, useState, type SyntheticEvent } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Plus, RefreshCw, UserPlus } from "lucide-react";
import { describeError, queryKeys } from "../client";
import { roleLabel, SpaceApi, StatsApi, useSpaceDetailStore, useSpaceStore, type PageId, type Space } from "../state";
import "../assets/spaces.css";
import { isDefaultSpace } from "./space-rules";
import { CreateSpaceDialog, JoinSpaceDialog } from "./space-list-dialogs";
import { Figure, MessageLines, SpaceCover } from "./space-widgets";
import { useSpaceList } from "./use-space-list";

export interface SpacesPageProps {
  onPageChange(page: PageId): void;
}

type Dialog = "create" | "join" | null;

/** Every space the user can access: switch, create, join, set the default, open the details. */
export function SpacesPage({ onPageChange }: SpacesPageProps) {
  const client = useQueryClient();
  const currentSpaceId = useSpaceStore((state) => state.currentSpaceId);
  const { query: list, spaces } = useSpaceList();
  const stats = useQuery({
    queryKey: queryKeys.stats(currentSpaceId),
    queryFn: () => StatsApi.getSpaceStats(),
    enabled: currentSpaceId > 0,
  });
  const [error, setError] = useState("");
  const [message, setMessage] = useState("");
  const [dialog, setDialog] = useState<Dialog>(null);
  const [switchingId, setSwitchingId] = useState<number | null>(null);
  const [settingDefault, setSettingDefault] = useState(false);
  const switching = useRef(false);

  function clearLines() {
    setError("");
    setMessage("");
  }

  const current = spaces.find((space) => space.spaceId === currentSpaceId);
  const refreshing = list.isFetching || stats.isFetching;

  function refresh() {
    clearLines();
    void list.refetch();
    if (currentSpaceId > 0) void stats.refetch();
  }

  async function switchTo(space: Space) {
    if (space.spaceId === currentSpaceId || switching.current) return;
    switching.current = true;
    setSwitchingId(space.spaceId);
    clearLines();
    try {
      await useSpaceStore.getState().switchSpace(space.spaceId, client);
    } catch (failure) {
      setError(describeError(failure));
    } finally {
      switching.current = false;
      setSwitchingId(null);
    }
  }

  async function makeDefault(space: Space) {
    if (settingDefault) return;
    setSettingDefault(true);
    clearLines();
    try {
      const answer = await SpaceApi.setDefault(space.spaceId);
      setMessage(`已将「${answer?.name || space.name}」设为默认空间。`);
      useSpaceStore.getState().updateDefaultSpace(space.spaceId);
      void list.refetch();
      void client.invalidateQueries({ queryKey: ["space"] });
    } catch (failure) {
      setError(describeError(failure));
    } finally {
      setSettingDefault(false);
    }
  }

  async function enter(space: Space, text: string) {
    setMessage(text);
    setDialog(null);
    try {
      await useSpaceStore.getState().switchSpace(space.spaceId, client);
      void client.invalidateQueries({ queryKey: ["space"] });
    } catch (failure) {
      setError(describeError(failure));
    }
  }

  // The card's buttons keep their own actions; the rest of the card, its hint too, opens the detail.
  function keepToButton(event: SyntheticEvent) {
    if (event.target instanceof Element && event.target.closest("button")) event.stopPropagation();
  }

  function openDetail(space: Space) {
    useSpaceDetailStore.getState().openSpace(space.spaceId);
    onPageChange("space-detail");
  }

  let body;
  if (list.isPending && list.fetchStatus !== "idle" && spaces.length === 0) {
    body = <p className="space-empty">加载空间中...</p>;
  } else if (spaces.length === 0) {
    body = <p className="space-empty">还没有可访问的空间。</p>;
  } else {
    body = (
      <ul className="space-grid">
        {spaces.map((space) => {
          const isCurrent = space.spaceId === currentSpaceId;
          const isDefault = isDefaultSpace(space);
          const percent = Number(space.usagePercent) || 0;
          return (
            <li key={space.spaceId}>
              <article
                className={`space-card${isCurrent ? " is-current" : ""}`}
                aria-label={space.name || "未命名空间"}
                onClick={() => openDetail(space)}
              >
                <div className="space-card-head">
                  <SpaceCover space={space} />
                  <div className="space-card-title">
                    {/* The card opens on a click anywhere; its name is the keyboard's way in (Enter or the space bar). */}
                    <button
                      type="button"
                      className="space-card-open"
                      onKeyDown={(event) => {
                        // Taken here, so the space bar opens the card instead of toggling playback.
                        if (event.key !== " ") return;
                        event.preventDefault();
                        openDetail(space);
                      }}
                    >
                      <strong>{space.name || "未命名空间"}</strong>
                    </button>
                    <span className="space-card-role">
                      {roleLabel(space.role)}
                      {isDefault ? " · 默认空间" : ""}
                    </span>
                  </div>
                </div>
                <div className="space-card-figures">
                  <span>{`${space.songCount ?? 0} 首歌曲`}</span>
                  <span>{`${space.storageUsedFormatted ?? "-"} / ${space.storageLimitFormatted ?? "-"}`}</span>
                </div>
                <div className="space-usage" aria-hidden="true">
                  <div className="space-usage-fill" style={{ width: `${Math.min(100, Math.max(0, percent))}%` }} />
                </div>
                <div className="space-card-usage">
                  <span>空间使用率</span>
                  <span>{`${Math.round(percent)}%`}</span>
                </div>
                <div className="space-card-actions" onClick={keepToButton} onKeyDown={keepToButton}>
                  {isDefault ? (
                    <span className="badge subtle">默认空间</span>
                  ) : (
                    <button type="button" className="button secondary small" disabled={settingDefault} onClick={() => void makeDefault(space)}>
                      设为默认
                    </button>
                  )}
                  {isCurrent ? (
                    <span className="badge">当前空间</span>
                  ) : (
                    <button
                      type="button"
                      className="button secondary small"
                      disabled={switchingId === space.spaceId}
                      onClick={() => void switchTo(space)}
                    >
                      {switchingId === space.spaceId ? "切换中..." : "切换空间"}
                    </button>
                  )}
                  <span className="space-card-hint">点击查看详情</span>
                </div>
              </article>
            </li>
          );
        })}
      </ul>
    );
  }

  const statsData = currentSpaceId > 0 ? stats.data : undefined;
  return (
    <section className="space-page">
      <header className="space-page-head">
        <div>
          <h1 className="page-title">空间</h1>
          <p className="space-page-text">管理你有权限访问的音乐空间、成员协作和家庭/团队音乐库。</p>
        </div>
        <div className="space-figures">
          <Figure label="可访问空间" value={spaces.length > 0 ? spaces.length : "-"} />
          <Figure label="当前空间" value={current?.name || "-"} />
          <Figure label="当前歌曲" value={statsData ? statsData.songCount : "-"} />
          <Figure label="容量使用" value={statsData ? `${Math.round(Number(statsData.usagePercent) || 0)}%` : "-"} />
        </div>
      </header>

      <MessageLines error={error || (list.isError ? describeError(list.error) : "")} message={message} />

      <div className="space-toolbar">
        <button type="button" className="button secondary" disabled={refreshing} onClick={refresh}>
          <RefreshCw size={15} className={refreshing ? "spin" : ""} aria-hidden="true" />
          {refreshing ? "刷新中" : "刷新"}
        </button>
        <button
          type="button"
          className="button primary"
          onClick={() => {
            clearLines();
            setDialog("create");
          }}
        >
          <Plus size={15} aria-hidden="true" />
          新建空间
        </button>
        <button
          type="button"
          className="button secondary"
          onClick={() => {
            clearLines();
            setDialog("join");
          }}
        >
          <UserPlus size={15} aria-hidden="true" />
          加入空间
        </button>
      </div>

      {body}

      {dialog === "create" && (
        <CreateSpaceDialog
          onClose={() => setDialog(null)}
          onCreated={(space, name) => enter(space, `已创建空间：${name}，并已切换到该空间。`)}
        />
      )}
      {dialog === "join" && (
        <JoinSpaceDialog
          listedIds={() => spaces.map((space) => space.spaceId)}
          onClose={() => setDialog(null)}
          onJoined={(space, alreadyListed) =>
            enter(
              space,
              alreadyListed ? `你已在「${space.name}」，已切换到该空间。` : `已加入空间：${space.name}，并已切换到该空间。`,
            )
          }
        />
      )}
    </section>
  );
}
