/** The desktop host's cache of cloud songs, for the settings page. */
import { useCallback, useEffect, useState } from "react";
import { describeError } from "../client";
import { audioCacheInfo, clearAudioCache, isDesktop, type AudioCacheInfo } from "../host";
import {
  AUDIO_CACHE_LIMIT_KEY,
  audioCacheLimitBytes,
  parseAudioCacheLimit,
  removeAllOfflineSongs,
  useOfflineSongsStore,
  type AudioCacheLimit,
} from "../state";
import { useTextSetting } from "./use-settings";

const GIGABYTE = 2 ** 30;
const MEGABYTE = 2 ** 20;

/** A size for people: MB below 1 GB, else GB, one decimal. */
export function formatCacheSize(bytes: number): string {
  if (bytes >= Number.MAX_SAFE_INTEGER) return "不限制";
  if (bytes >= GIGABYTE) return `${(bytes / GIGABYTE).toFixed(1)} GB`;
  return `${(bytes / MEGABYTE).toFixed(1)} MB`;
}

export interface AudioCacheControls {
  available: boolean;
  info: AudioCacheInfo | null;
  limit: AudioCacheLimit;
  setLimit(choice: AudioCacheLimit): void;
  clearing: boolean;
  clear(): Promise<void>;
  /** Songs saved for offline. */
  offlineCount: number;
  removingOffline: boolean;
  removeOffline(): Promise<void>;
}

export function useAudioCache(onNotice: (text: string) => void): AudioCacheControls {
  const available = isDesktop();
  const [limit, storeLimit] = useTextSetting(AUDIO_CACHE_LIMIT_KEY, parseAudioCacheLimit);
  const [info, setInfo] = useState<AudioCacheInfo | null>(null);
  const [clearing, setClearing] = useState(false);
  const [removingOffline, setRemovingOffline] = useState(false);
  const offlineCount = useOfflineSongsStore((state) => state.saved.size);

  useEffect(() => {
    if (!available) return;
    let live = true;
    audioCacheInfo(audioCacheLimitBytes(limit)).then(
      (value) => live && setInfo(value),
      () => live && setInfo(null),
    );
    return () => {
      live = false;
    };
  }, [available, limit]);

  const clear = useCallback(async () => {
    if (clearing) return;
    setClearing(true);
    try {
      setInfo(await clearAudioCache());
      onNotice("已清空歌曲缓存；正在播放和离线保存的歌曲会保留。");
    } catch (failure) {
      onNotice(`清空歌曲缓存失败：${describeError(failure)}`);
    } finally {
      setClearing(false);
    }
  }, [clearing, onNotice]);

  const removeOffline = useCallback(async () => {
    if (removingOffline) return;
    setRemovingOffline(true);
    try {
      await removeAllOfflineSongs();
      setInfo(await audioCacheInfo());
      onNotice("已删除全部离线歌曲。");
    } catch (failure) {
      onNotice(`删除离线歌曲失败：${describeError(failure)}`);
    } finally {
      setRemovingOffline(false);
    }
  }, [removingOffline, onNotice]);

  return {
    available,
    info,
    limit,
    setLimit: storeLimit,
    clearing,
    clear,
    offlineCount,
    removingOffline,
    removeOffline,
  };
}
