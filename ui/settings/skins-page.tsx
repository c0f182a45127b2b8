import { useCallback, useEffect, useRef, useState } from "react";
import { Check, RotateCcw } from "lucide-react";
import "../assets/library.css";
import "../assets/immersive.css";
import "../assets/appearance.css";
import {
  GLOBAL_STYLES,
  resolveImmersiveStyle,
  STYLE_SOURCES,
  THEMES,
  useAppearanceStore,
  useThemeStore,
  type ImmersiveGlobalStyle,
  type Theme,
} from "../state";
import { onTabListKeyDown } from "../widgets";

export const SKINS_TAB_KEY = "music.skins.activeTab";
export type SkinsTab = "main" | "immersive";
const NOTICE_MS = 2400;

function readTab(): SkinsTab {
  try {
    return localStorage.getItem(SKINS_TAB_KEY) === "immersive" ? "immersive" : "main";
  } catch {
    return "main";
  }
}

function useNotice() {
  const [notice, setNotice] = useState("");
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const show = useCallback((text: string) => {
    clearTimeout(timer.current);
    setNotice(text);
    timer.current = setTimeout(() => setNotice(""), NOTICE_MS);
  }, []);
  const dismiss = useCallback(() => {
    clearTimeout(timer.current);
    setNotice("");
  }, []);
  useEffect(() => () => clearTimeout(timer.current), []);
  return { notice, show, dismiss };
}

function InUse() {
  return (
    <span className="skin-badge is-current">
      <Check size={12} aria-hidden="true" /> 使用中
    </span>
  );
}

/** Themes of the main window and the style of the immersive player. */
export function SkinsPage() {
  const theme = useThemeStore((s) => s.theme);
  const setTheme = useThemeStore((s) => s.setTheme);
  const source = useAppearanceStore((s) => s.immersiveStyleSource);
  const style = useAppearanceStore((s) => s.immersiveGlobalStyle);
  const reducedMotion = useAppearanceStore((s) => s.immersiveReducedMotion);
  const appearance = useAppearanceStore.getState();
  const [tab, setTabState] = useState<SkinsTab>(readTab);
  const { notice, show, dismiss } = useNotice();

  function setTab(next: SkinsTab) {
    setTabState(next);
    try {
      localStorage.setItem(SKINS_TAB_KEY, next);
    } catch {
      // ignored: the tab still changes
    }
  }

  function chooseTheme(next: Theme, label: string) {
    if (next === theme) return show(`当前已在使用「${label}」`);
    setTheme(next);
    show(`已切换到「${label}」`);
  }

  function chooseStyle(next: ImmersiveGlobalStyle, label: string) {
    if (next === style) return show(`当前已在使用「${label}」`);
    appearance.setImmersiveGlobalStyle(next);
    show(`沉浸页静态风格已切换到「${label}」`);
  }

  function resetAll() {
    if (theme === "dark" && source === "global" && style === "auto" && !reducedMotion) {
      return show("当前已经是默认皮肤配置");
    }
    setTheme("dark");
    appearance.resetImmersiveStyle();
    show("已恢复默认皮肤配置");
  }

  return (
    <section className="skins-page">
      <header className="skins-header">
        <h1>皮肤管理</h1>
        <button type="button" className="library-button" onClick={resetAll}>
          <RotateCcw size={14} aria-hidden="true" /> 恢复默认
        </button>
      </header>

      <div className="library-tabs" role="tablist" onKeyDown={onTabListKeyDown}>
        {(
          [
            ["main", "主界面皮肤"],
            ["immersive", "沉浸页风格"],
          ] as const
        ).map(([value, label]) => (
          <button
            key={value}
            type="button"
            role="tab"
            aria-selected={tab === value}
            tabIndex={tab === value ? 0 : -1}
            className={tab === value ? "library-tab is-active" : "library-tab"}
            onClick={() => setTab(value)}
          >
            {label}
          </button>
        ))}
      </div>

      {tab === "main" ? (
        <ul className="skin-grid" aria-label="主界面皮肤">
          {THEMES.map((item) => (
            <li key={item.value}>
              <button
                type="button"
                className={item.value === theme ? "skin-card is-current" : "skin-card"}
                title={item.description}
                aria-pressed={item.value === theme}
                onClick={() => chooseTheme(item.value, item.label)}
              >
                <span className={`theme-preview theme-preview-${item.value}`} aria-hidden="true">
                  <span className="theme-preview-side" />
                  <span className="theme-preview-main">
                    <span />
                    <span />
                    <span />
                  </span>
                  <span className="theme-preview-bar" />
                </span>
                <span className="skin-card-name">
                  {item.label}
                  {item.value === theme && <InUse />}
                </span>
              </button>
            </li>
          ))}
        </ul>
      ) : (
        <div className="skin-sections">
          <section className="skin-section">
            <h2>风格跟随方式</h2>
            <ul className="skin-grid skin-grid-compact">
              {STYLE_SOURCES.map((item) => (
                <li key={item.value}>
                  <button
                    type="button"
                    className={item.value === source ? "skin-card is-current" : "skin-card"}
                    aria-pressed={item.value === source}
                    onClick={() => {
                      if (item.value === source) return show(`当前已在使用「${item.label}」`);
                      appearance.setImmersiveStyleSource(item.value);
                      show(`沉浸页跟随方式已切换到「${item.label}」`);
                    }}
                  >
                    <span className="skin-card-name">
                      {item.label}
                      {item.value === source && <InUse />}
                    </span>
                    <span className="skin-card-text">{item.description}</span>
                  </button>
                </li>
              ))}
            </ul>
          </section>

          <section className="skin-section">
            <h2>全局皮肤下的静态风格</h2>
            <ul className="skin-grid">
              {GLOBAL_STYLES.map((item) => {
                const shown = resolveImmersiveStyle("global", item.value, theme);
                const current = item.value === style;
                return (
                  <li key={item.value}>
                    <button
                      type="button"
                      className={current ? "skin-card is-current" : "skin-card"}
                      aria-pressed={current}
                      disabled={source === "cover"}
                      onClick={() => chooseStyle(item.value, item.label)}
                    >
                      <span className={`immersive-preview immersive-style-${shown}`} aria-hidden="true">
                        <span className="immersive-preview-disc" />
                        <span className="immersive-preview-lines">
                          <span />
                          <span />
                          <span />
                        </span>
                      </span>
                      <span className="skin-card-name">
                        {item.label}
                        {item.value === "auto" && <span className="skin-badge">默认</span>}
                        {current && <InUse />}
                      </span>
                      <span className="skin-card-text">{item.description}</span>
                    </button>
                  </li>
                );
              })}
            </ul>
          </section>

          <section className="skin-section">
            <h2>沉浸页动效</h2>
            <p className="skin-section-text">如果觉得唱片旋转、弹窗位移或氛围色过渡太晃，可以只在应用内减少沉浸页动效。</p>
            <label className="skin-switch">
              <input
                type="checkbox"
                role="switch"
                checked={reducedMotion}
                onChange={(event) => {
                  const on = event.target.checked;
                  appearance.setImmersiveReducedMotion(on);
                  show(on ? "已减少沉浸页动效" : "已恢复沉浸页动效");
                }}
              />
              <span className="skin-switch-track" aria-hidden="true" />
              <span>减少沉浸页动效</span>
              <span className="skin-badge">{reducedMotion ? "已减少" : "正常"}</span>
            </label>
          </section>
        </div>
      )}

      {notice && (
        <div className="skins-notice" role="status">
          <span>{notice}</span>
          <button type="button" className="icon-button small" title="关闭提示" aria-label="关闭提示" onClick={dismiss}>
            ×
          </button>
        </div>
      )}
    </section>
  );
}
