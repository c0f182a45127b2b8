/**
 * Preferences edited on the settings page: keys, defaults and the reading
 * rule of each. Every preference is a string in local storage; a missing,
 * empty or unreadable value reads as its default.
 */
export const SETTINGS_TAB_KEY = "music.settings.activeTab";
export const SETTINGS_TAB_EVENT = "music-settings-tab";
export const RESUME_PLAYBACK_KEY = "music.settings.resumePlayback";
export const RESUME_PROGRESS_KEY = "music.settings.resumeProgress";
export const AUTO_OPEN_QUEUE_KEY = "music.settings.autoOpenQueue";
export const CACHE_LIMIT_KEY = "music.settings.cacheLimit";
/** Read at start by the local metadata clean-up. */
export const AUTO_CLEAN_CACHE_KEY = "music.settings.autoCleanCache";

export const SETTINGS_TABS = [
  { value: "server", label: "服务连接" },
  { value: "playback", label: "播放" },
  { value: "effects", label: "音效" },
  { value: "lyrics", label: "桌面歌词" },
  { value: "downloads", label: "下载与缓存" },
  { value: "feedback", label: "意见反馈" },
  { value: "account", label: "账号安全" },
  { value: "maintenance", label: "维护工具" },
  { value: "shortcuts", label: "快捷键" },
  { value: "about", label: "关于" },
] as const;

export type SettingsTab = (typeof SETTINGS_TABS)[number]["value"];

/** What the main window's close button does; owned with the close dialog, edited here too. */
export const CLOSE_BEHAVIOR_KEY = "music.closeBehavior";
export const CLOSE_BEHAVIORS = [
  { value: "minimize", label: "最小化到任务栏" },
  { value: "tray", label: "最小化到托盘" },
  { value: "quit", label: "退出程序" },
  { value: "ask", label: "每次询问" },
] as const;

export type CloseBehavior = (typeof CLOSE_BEHAVIORS)[number]["value"];

/** "quit", "minimize" and "tray" are remembered choices; any other value asks. */
export function readCloseBehavior(raw: string | null): CloseBehavior {
  return raw === "quit" || raw === "minimize" || raw === "tray" ? raw : "ask";
}

/** The choices to offer: "最小化到托盘" only where the desktop shows the tray item. */
export function closeBehaviorChoices(trayAvailable: boolean) {
  return CLOSE_BEHAVIORS.filter((choice) => trayAvailable || choice.value !== "tray");
}

export const CACHE_LIMITS = [
  { value: "500mb", label: "500 MB" },
  { value: "1gb", label: "1 GB" },
  { value: "2gb", label: "2 GB" },
  { value: "5gb", label: "5 GB" },
  { value: "unlimited", label: "不限制" },
] as const;

export type CacheLimit = (typeof CACHE_LIMITS)[number]["value"];
export const DEFAULT_CACHE_LIMIT: CacheLimit = "1gb";

/** The switches of the settings page with their default state. */
export const SWITCH_DEFAULTS: Record<string, boolean> = {
  [RESUME_PLAYBACK_KEY]: true,
  [RESUME_PROGRESS_KEY]: true,
  [AUTO_OPEN_QUEUE_KEY]: false,
  "music.settings.downloadLyrics": true,
  [AUTO_CLEAN_CACHE_KEY]: true,
};

/** The stored text of a key, or null when storage is unavailable or holds nothing. */
export function storedSetting(key: string): string | null {
  try {
    const value = localStorage.getItem(key);
    return value === "" ? null : value;
  } catch {
    return null;
  }
}

export function writeSetting(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // storage unavailable: the page still shows the new value
  }
}

/**
 * A switch: one that is on by default stays on unless "false" is stored;
 * one that is off by default is on only when "true" is stored.
 */
export function readSwitch(raw: string | null, defaultOn: boolean): boolean {
  return defaultOn ? raw !== "false" : raw === "true";
}

export function isSettingsTab(value: unknown): value is SettingsTab {
  return SETTINGS_TABS.some((tab) => tab.value === value);
}

export function readSettingsTab(raw: string | null): SettingsTab {
  return isSettingsTab(raw) ? raw : "server";
}

export function readCacheLimit(raw: string | null): CacheLimit {
  return CACHE_LIMITS.find((limit) => limit.value === raw)?.value ?? DEFAULT_CACHE_LIMIT;
}

/** Byte counts for people: below 1024 in B, below 1 MiB in KB, else in MB, one decimal. */
export function formatSize(bytes: number): string {
  const value = Number.isFinite(bytes) && bytes > 0 ? bytes : 0;
  if (value < 1024) return `${Math.round(value)} B`;
  if (value < 1024 * 1024) return `${(value / 1024).toFixed(1)} KB`;
  return `${(value / (1024 * 1024)).toFixed(1)} MB`;
}
