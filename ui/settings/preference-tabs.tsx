import { useEffect, useState, type ReactNode } from "react";
import { describeError } from "../client";
import { isDesktop, selectDirectory } from "../host";
import { APP_VERSION, BUILD_DATE } from "./app-version";
import {
  AUTO_CLEAN_CACHE_KEY,
  AUTO_OPEN_QUEUE_KEY,
  CACHE_LIMIT_KEY,
  CACHE_LIMITS,
  clearImageCache,
  CLOSE_BEHAVIOR_KEY,
  closeBehaviorChoices,
  DEFAULT_DOWNLOAD_DIR,
  DOWNLOAD_DIR_KEY,
  DOWNLOAD_LYRICS_KEY,
  DownloadHistoryStore,
  playerStore,
  parseCloseBehavior,
  readCacheLimit,
  trayAvailable,
  RESUME_PLAYBACK_KEY,
  RESUME_PROGRESS_KEY,
} from "../state";
import { SelectBox } from "../widgets";
import { AudioCacheSection } from "./audio-cache-section";
import { useSwitchSetting, useTextSetting } from "./use-settings";

export interface TabProps {
  onNotice(text: string): void;
}

interface SwitchRowProps {
  label: string;
  note?: string;
  checked: boolean;
  disabled?: boolean;
  onChange(on: boolean): void;
}

/** One labelled switch row. */
export function SwitchRow({ label, note, checked, disabled, onChange }: SwitchRowProps) {
  return (
    <label className="settings-row">
      <span className="settings-row-text">
        <span className="settings-row-label">{label}</span>
        {note && <span className="settings-row-note">{note}</span>}
      </span>
      <input
        type="checkbox"
        role="switch"
        className="settings-switch"
        checked={checked}
        disabled={disabled}
        aria-checked={checked}
        onChange={(event) => onChange(event.target.checked)}
      />
    </label>
  );
}

function StoredSwitch({ storageKey, label }: { storageKey: string; label: string }) {
  const [on, setOn] = useSwitchSetting(storageKey);
  return <SwitchRow label={label} checked={on} onChange={setOn} />;
}

export function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="settings-section">
      <h2 className="settings-heading">{title}</h2>
      {children}
    </section>
  );
}

export function PlaybackTab() {
  const [closeBehavior, setCloseBehavior] = useTextSetting(CLOSE_BEHAVIOR_KEY, parseCloseBehavior);
  const [tray, setTray] = useState(false);
  useEffect(() => {
    let current = true;
    void trayAvailable().then((shown) => current && setTray(shown));
    return () => {
      current = false;
    };
  }, []);
  return (
    <>
      <Section title="播放">
        <StoredSwitch storageKey={RESUME_PLAYBACK_KEY} label="启动时恢复上次播放队列" />
        <StoredSwitch storageKey={RESUME_PROGRESS_KEY} label="恢复上次播放进度" />
        <StoredSwitch storageKey={AUTO_OPEN_QUEUE_KEY} label="开始播放时自动展开播放队列" />
      </Section>
      <Section title="通用">
        <div className="field settings-select">
          <span className="field-label">关闭主窗口时</span>
          <SelectBox
            value={closeBehavior}
            options={closeBehaviorChoices(tray || closeBehavior === "tray").map((option) => ({ ...option }))}
            ariaLabel="关闭主窗口时"
            onChange={(value) => setCloseBehavior(parseCloseBehavior(value))}
          />
        </div>
      </Section>
    </>
  );
}

function readDownloadDir(raw: string | null): string {
  return raw?.trim() ? raw : DEFAULT_DOWNLOAD_DIR;
}

export function DownloadsTab({ onNotice }: TabProps) {
  const [folder, setFolder] = useTextSetting(DOWNLOAD_DIR_KEY, readDownloadDir);
  const [limit, setLimit] = useTextSetting(CACHE_LIMIT_KEY, readCacheLimit);
  const [choosing, setChoosing] = useState(false);
  const isDefault = folder.trim() === DEFAULT_DOWNLOAD_DIR;

  async function choose() {
    if (choosing) return;
    if (!isDesktop()) {
      onNotice("浏览器预览中无法选择下载目录，请在桌面客户端中设置。");
      return;
    }
    setChoosing(true);
    try {
      const path = await selectDirectory();
      if (path) {
        setFolder(path);
        onNotice(`已设置下载目录：${path}`);
      }
    } catch (failure) {
      onNotice(`选择下载目录失败：${describeError(failure)}`);
    } finally {
      setChoosing(false);
    }
  }

  function restoreDefault() {
    setFolder(DEFAULT_DOWNLOAD_DIR);
    onNotice("已恢复为每次下载时选择保存位置。");
  }

  function cleanRuntimeCache() {
    clearImageCache();
    playerStore.getState().clearPlaybackCache();
    onNotice("已清理封面缓存、播放恢复缓存和最近播放；不会删除下载记录或磁盘音乐文件。");
  }

  function clearHistory() {
    DownloadHistoryStore.getState().clearRecords();
    onNotice("已清空下载记录；不会删除已下载到磁盘的音乐文件。");
  }

  return (
    <Section title="下载与缓存">
      <div className="field">
        <span className="field-label">下载目录</span>
        <div className="field-row">
          <input className="input" readOnly value={folder} title={folder} aria-label="下载目录" />
          <button type="button" className="button secondary" disabled={choosing} onClick={() => void choose()}>
            {choosing ? "选择中..." : "选择目录"}
          </button>
          <button type="button" className="button secondary" disabled={isDefault} onClick={restoreDefault}>
            恢复默认
          </button>
        </div>
      </div>
      <div className="field settings-select">
        <span className="field-label">缓存上限</span>
        <SelectBox
          value={limit}
          options={CACHE_LIMITS.map((option) => ({ ...option }))}
          ariaLabel="缓存上限"
          onChange={(value) => setLimit(readCacheLimit(value))}
        />
      </div>
      <StoredSwitch storageKey={DOWNLOAD_LYRICS_KEY} label="下载歌曲时同步保存歌词" />
      <StoredSwitch storageKey={AUTO_CLEAN_CACHE_KEY} label="启动时自动清理过期缓存" />
      <AudioCacheSection onNotice={onNotice} />
      <div className="settings-actions">
        <button type="button" className="button secondary" onClick={cleanRuntimeCache}>
          清理运行缓存
        </button>
        <button type="button" className="button secondary" onClick={clearHistory}>
          清空下载记录
        </button>
      </div>
    </Section>
  );
}

export function AboutTab() {
  const rows: [string, string][] = [
    ["客户端", "Sonwick 桌面版"],
    ["版本", APP_VERSION || "-"],
    ["构建日期", BUILD_DATE || "-"],
    ["定位", "个人音乐云盘客户端"],
  ];
  return (
    <Section title="关于">
      <dl className="settings-about">
        {rows.map(([label, value]) => (
          <div key={label} className="settings-about-row">
            <dt>{label}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
    </Section>
  );
}
