import { useEffect, useState } from "react";
import { describeError, SearchApi, useSessionStore } from "../client";
import {
  clearLocalMetadataCache,
  formatSize,
  localMetadataStats,
  LocalMusicStore,
  type LocalMetadataStats,
} from "../state";
import { Section, type TabProps } from "./preference-tabs";

const NO_STATS: LocalMetadataStats = { count: 0, artworkBytes: 0, lyricBytes: 0, totalBytes: 0 };

export function localCacheText(stats: LocalMetadataStats): string {
  return (
    `当前缓存 ${stats.count} 首，约 ${formatSize(stats.totalBytes)}` +
    `（封面 ${formatSize(stats.artworkBytes)} / 歌词 ${formatSize(stats.lyricBytes)}）。` +
    "不会删除本地歌曲列表，也不会删除磁盘上的音乐文件。"
  );
}

/** Lyric re-index on the service and the local metadata cache. */
export function MaintenanceTab({ onNotice }: TabProps) {
  const isLoggedIn = useSessionStore((state) => state.isLoggedIn);
  const [reindexing, setReindexing] = useState(false);
  const [clearing, setClearing] = useState(false);
  const [stats, setStats] = useState<LocalMetadataStats>(NO_STATS);

  useEffect(() => {
    let current = true;
    localMetadataStats()
      .then((answer) => current && setStats(answer))
      .catch(() => current && setStats(NO_STATS));
    return () => {
      current = false;
    };
  }, []);

  async function reindex() {
    if (reindexing) return;
    setReindexing(true);
    try {
      const { scanned, updated, failed } = await SearchApi.reindexLyrics(300);
      onNotice(`歌词索引回填完成：扫描 ${scanned ?? 0} 首，更新 ${updated ?? 0} 首，失败 ${failed ?? 0} 首。`);
    } catch (failure) {
      onNotice(`歌词索引回填失败：${describeError(failure)}`);
    } finally {
      setReindexing(false);
    }
  }

  async function clearLocal() {
    if (clearing) return;
    setClearing(true);
    try {
      await clearLocalMetadataCache();
      LocalMusicStore.getState().clearRuntimeMetadata();
      setStats(NO_STATS);
      onNotice("已清理本地音乐元信息缓存；本地歌曲列表和磁盘文件不会删除，下次进入本地页会重新解析。");
    } catch (failure) {
      onNotice(describeError(failure));
    } finally {
      setClearing(false);
    }
  }

  return (
    <Section title="维护工具">
      <div className="settings-card">
        <h3 className="settings-card-title">歌词搜索索引</h3>
        <p className="settings-row-note">
          扫描当前空间里已有歌词文件但尚未写入搜索正文的歌曲，把歌词内容回填到服务端索引字段。适合旧数据迁移后执行。
        </p>
        <button
          type="button"
          className="button secondary"
          disabled={reindexing || !isLoggedIn}
          title={isLoggedIn ? undefined : "登录后可用"}
          onClick={() => void reindex()}
        >
          {reindexing ? "回填中..." : "回填歌词索引"}
        </button>
      </div>
      <div className="settings-card">
        <h3 className="settings-card-title">本地音乐元信息缓存</h3>
        <p className="settings-row-note">{localCacheText(stats)}</p>
        <button type="button" className="button secondary" disabled={clearing} onClick={() => void clearLocal()}>
          {clearing ? "清理中..." : "清理本地元信息"}
        </button>
      </div>
    </Section>
  );
}
