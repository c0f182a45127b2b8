import { useEffect, useRef, useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { RefreshCw } from "lucide-react";
import { refreshRoleWhenListedDiffers, shortRoleLabel, SpaceApi, useSpaceStore } from "../state";
import { describeError, queryKeys, useSessionStore } from "../client";
import { IconButton, SelectBox, type SelectOption } from "../widgets";

export interface SpaceSwitcherProps {
  onManage(): void;
}

const NOTICE_MS = 2400;

/** The sidebar's current-space control. */
export function SpaceSwitcher({ onManage }: SpaceSwitcherProps) {
  const isLoggedIn = useSessionStore((state) => state.isLoggedIn);
  const currentSpaceId = useSpaceStore((state) => state.currentSpaceId);
  const currentSpaceName = useSpaceStore((state) => state.currentSpaceName);
  const role = useSpaceStore((state) => state.role);
  const client = useQueryClient();
  const [notice, setNoticeText] = useState("");
  const [switching, setSwitching] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const options = useQuery({
    queryKey: queryKeys.spaceOptions(),
    queryFn: ({ signal }) => SpaceApi.list({ signal }),
    enabled: isLoggedIn,
    staleTime: 30_000,
  });

  useEffect(() => () => clearTimeout(timer.current), []);

  function showNotice(text: string) {
    clearTimeout(timer.current);
    setNoticeText(text);
    timer.current = setTimeout(() => setNoticeText(""), NOTICE_MS);
  }

  const list = isLoggedIn && Array.isArray(options.data) ? options.data : [];
  const listed = list.find((space) => space.spaceId === currentSpaceId);
  let choices: SelectOption[];
  if (!isLoggedIn) {
    choices = [{ value: "signed-out", label: "未登录" }];
  } else if (list.length > 0) {
    choices = list.map((space) => {
      const name = space.spaceId === currentSpaceId ? currentSpaceName || space.name : space.name;
      return { value: String(space.spaceId), label: name || "未命名空间" };
    });
  } else {
    choices = [{ value: String(currentSpaceId), label: currentSpaceName || "当前空间" }];
  }

  async function choose(value: string) {
    const spaceId = Number(value);
    if (switching || !isLoggedIn || !Number.isFinite(spaceId) || spaceId === currentSpaceId) return;
    setSwitching(true);
    try {
      await useSpaceStore.getState().switchSpace(spaceId, client);
    } catch (failure) {
      showNotice(describeError(failure));
    } finally {
      setSwitching(false);
    }
  }

  async function refresh() {
    try {
      const { data } = await options.refetch({ throwOnError: true });
      void client.invalidateQueries({ queryKey: ["space"], refetchType: "none" });
      if (Array.isArray(data)) refreshRoleWhenListedDiffers(data);
    } catch (failure) {
      showNotice(describeError(failure));
    }
  }

  async function makeDefault() {
    try {
      const answer = await SpaceApi.setDefault(currentSpaceId);
      const store = useSpaceStore.getState();
      store.updateCurrentSpaceRole(answer?.role || store.role || "");
      store.updateDefaultSpace(answer?.spaceId ?? currentSpaceId);
      await options.refetch();
      void client.invalidateQueries({ queryKey: ["space"], refetchType: "none" });
      showNotice("已设为默认空间。");
    } catch (failure) {
      showNotice(describeError(failure));
    }
  }

  const isDefault = Boolean(listed?.isDefault);
  const roleText = shortRoleLabel(role || listed?.role || "OWNER");

  return (
    <div className="space-switcher">
      <div className="space-caption">
        <span>当前空间</span>
        {isLoggedIn && (
          <IconButton
            label="刷新空间列表"
            className="icon-button small"
            disabled={options.isFetching}
            onClick={() => void refresh()}
          >
            <RefreshCw size={13} className={options.isFetching ? "spin" : ""} />
          </IconButton>
        )}
      </div>
      <SelectBox
        ariaLabel="切换空间"
        value={isLoggedIn ? String(currentSpaceId) : "signed-out"}
        options={choices}
        onChange={(value) => void choose(value)}
        pick="confirm"
        disabled={!isLoggedIn || options.isLoading || switching}
      />
      {isLoggedIn && (
        <div className="space-meta">
          <span className="badge">{roleText}</span>
          {isDefault && <span className="badge subtle">默认</span>}
          {!isDefault && currentSpaceId > 0 && (
            <button type="button" className="text-button" onClick={() => void makeDefault()}>
              设默认
            </button>
          )}
          <button type="button" className="text-button" onClick={onManage}>
            管理空间
          </button>
        </div>
      )}
      {notice && (
        <div className="mini-notice" role="status">
          <span>{notice}</span>
          <button
            type="button"
            className="icon-button small"
            title="关闭提示"
            onClick={() => {
              clearTimeout(timer.current);
              setNoticeText("");
            }}
          >
            ×
          </button>
        </div>
      )}
    </div>
  );
}
