import "../assets/settings.css";
import { X } from "lucide-react";
import { AccountTab } from "./account-tab";
import { EffectsTab } from "./effects-tab";
import { FeedbackTab } from "./feedback-tab";
import { LyricsTab } from "./lyrics-tab";
import { MaintenanceTab } from "./maintenance-tab";
import { AboutTab, DownloadsTab, PlaybackTab } from "./preference-tabs";
import { SETTINGS_TABS, type SettingsTab } from "../state";
import { ServerTab } from "./server-tab";
import { ShortcutsTab } from "./shortcuts-tab";
import { useSettingsNotice, useSettingsTab } from "./use-settings";

/** The settings page: nine tabs of preferences and account actions, results in a bottom notice. */
export function SettingsPage() {
  const [tab, setTab] = useSettingsTab();
  const { notice, show, dismiss } = useSettingsNotice();

  function content(current: SettingsTab) {
    switch (current) {
      case "server":
        return <ServerTab onNotice={show} />;
      case "playback":
        return <PlaybackTab />;
      case "effects":
        return <EffectsTab />;
      case "lyrics":
        return <LyricsTab />;
      case "downloads":
        return <DownloadsTab onNotice={show} />;
      case "feedback":
        return <FeedbackTab onNotice={show} />;
      case "account":
        return <AccountTab onNotice={show} onServerTab={() => setTab("server")} />;
      case "maintenance":
        return <MaintenanceTab onNotice={show} />;
      case "about":
        return <AboutTab />;
      case "shortcuts":
        return <ShortcutsTab />;
    }
  }

  return (
    <div className="settings-page">
      <h1 className="page-title">系统设置</h1>
      <div className="settings-layout">
        <nav className="settings-tabs" role="tablist" aria-label="设置分类" aria-orientation="vertical">
          {SETTINGS_TABS.map((item) => (
            <button
              key={item.value}
              type="button"
              role="tab"
              aria-selected={tab === item.value}
              className={`settings-tab${tab === item.value ? " is-active" : ""}`}
              onClick={() => setTab(item.value)}
            >
              {item.label}
            </button>
          ))}
        </nav>
        <div className="settings-panel" role="tabpanel" aria-label={SETTINGS_TABS.find((item) => item.value === tab)?.label}>
          {content(tab)}
        </div>
      </div>
      {notice && (
        <div className="settings-notice" role="status">
          <span>{notice}</span>
          <button type="button" className="icon-button small" title="关闭提示" aria-label="关闭提示" onClick={dismiss}>
            <X size={14} aria-hidden="true" />
          </button>
        </div>
      )}
    </div>
  );
}
