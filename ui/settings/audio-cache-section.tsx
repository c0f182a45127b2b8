import { AUDIO_CACHE_LIMITS, parseAudioCacheLimit } from "../state";
import { SelectBox } from "../widgets";
import { formatCacheSize, useAudioCache } from "./use-audio-cache";

/** The cloud songs kept on disk by the desktop app: their size, the limit and clearing them. */
export function AudioCacheSection({ onNotice }: { onNotice(text: string): void }) {
  const cache = useAudioCache(onNotice);
  if (!cache.available) {
    return <p className="settings-row-note">浏览器预览中只在内存里保留最近播放的几首歌曲（最多 200 MB）。</p>;
  }
  const pinned = cache.info?.pinned ?? 0;
  const usage = cache.info
    ? `已缓存 ${formatCacheSize(Math.max(0, cache.info.size - pinned))}，上限 ${formatCacheSize(cache.info.limit)}`
    : "正在读取歌曲缓存...";
  const offlineUsage = cache.info
    ? `${cache.offlineCount} 首，共 ${formatCacheSize(pinned)}`
    : "正在读取离线歌曲...";
  return (
    <>
      <div className="field settings-select">
        <span className="field-label">歌曲缓存上限</span>
        <SelectBox
          value={cache.limit}
          options={AUDIO_CACHE_LIMITS.map(({ value, label }) => ({ value, label }))}
          ariaLabel="歌曲缓存上限"
          onChange={(value) => cache.setLimit(parseAudioCacheLimit(value))}
        />
      </div>
      <div className="settings-row">
        <span className="settings-row-text">
          <span className="settings-row-label">歌曲缓存</span>
          <span className="settings-row-note">{usage}；播放过的云端歌曲保存在本机，再次播放时无需重新下载。</span>
        </span>
        <button type="button" className="button secondary" disabled={cache.clearing} onClick={() => void cache.clear()}>
          {cache.clearing ? "清空中..." : "清空歌曲缓存"}
        </button>
      </div>
      <div className="settings-row">
        <span className="settings-row-text">
          <span className="settings-row-label">离线歌曲</span>
          <span className="settings-row-note">{`${offlineUsage}；离线保存的歌曲不计入缓存上限，断网时也能播放。`}</span>
        </span>
        <button
          type="button"
          className="button secondary"
          disabled={cache.removingOffline || cache.offlineCount === 0}
          onClick={() => void cache.removeOffline()}
        >
          {cache.removingOffline ? "删除中..." : "删除全部离线歌曲"}
        </button>
      </div>
    </>
  );
}
