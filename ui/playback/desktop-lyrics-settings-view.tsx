import { useEffect, useRef, useState } from "react";
import { X } from "lucide-react";
import { currentWindow, isDesktop, onFocusChanged } from "../host";
import { IconButton, SelectBox, type SelectOption } from "../widgets";
import "../assets/desktop-lyrics.css";
import {
  DEFAULT_PREFS,
  DISPLAY_PREFS_KEY,
  loadDisplayPrefs,
  pickerColor,
  type DesktopLyricsPrefs,
  type LyricsAlign,
} from "../state";
import { ignoreFailure } from "./desktop-lyrics-windows";

/** The window closes this long after the pointer leaves it, unless it comes back. */
const LEAVE_CLOSE_MS = 550;

const ALIGN_OPTIONS: readonly SelectOption[] = [
  { value: "left", label: "左对齐" },
  { value: "center", label: "居中" },
  { value: "right", label: "右对齐" },
];

const COLOR_FIELDS: readonly { key: "doneColor" | "pendingColor" | "panelColor"; label: string }[] = [
  { key: "doneColor", label: "已唱" },
  { key: "pendingColor", label: "未唱" },
  { key: "panelColor", label: "背景" },
];

function closeThisWindow(): void {
  if (isDesktop()) currentWindow().close().catch(ignoreFailure);
}

/** Alignment and colours of the desktop lyrics (view `desktop-lyrics-settings`). */
export function DesktopLyricsSettingsView() {
  const [prefs, setPrefs] = useState<DesktopLyricsPrefs>(() => loadDisplayPrefs());
  const leaveTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => {
    const stopFocus = onFocusChanged((focused) => {
      if (!focused) closeThisWindow();
    });
    return () => {
      stopFocus();
      clearTimeout(leaveTimer.current);
    };
  }, []);

  function save(next: DesktopLyricsPrefs) {
    setPrefs(next);
    localStorage.setItem(DISPLAY_PREFS_KEY, JSON.stringify(next));
  }

  return (
    <div
      className="desktop-lyrics-settings"
      onMouseLeave={() => {
        clearTimeout(leaveTimer.current);
        leaveTimer.current = setTimeout(closeThisWindow, LEAVE_CLOSE_MS);
      }}
      onMouseEnter={() => clearTimeout(leaveTimer.current)}
    >
      <div className="desktop-lyrics-settings-head">
        <span>桌面歌词设置</span>
        <IconButton className="icon-button small" label="关闭" onClick={closeThisWindow}>
          <X size={14} aria-hidden="true" />
        </IconButton>
      </div>
      <div className="desktop-lyrics-settings-row">
        <span>对齐</span>
        <SelectBox
          value={prefs.align}
          options={ALIGN_OPTIONS}
          ariaLabel="桌面歌词对齐"
          onChange={(value) => save({ ...prefs, align: value as LyricsAlign })}
        />
      </div>
      {COLOR_FIELDS.map((field) => (
        <label key={field.key} className="desktop-lyrics-settings-row">
          <span>{field.label}</span>
          <input
            type="color"
            value={pickerColor(prefs[field.key])}
            onChange={(event) => save({ ...prefs, [field.key]: event.target.value })}
          />
        </label>
      ))}
      <button type="button" className="desktop-lyrics-reset" onClick={() => save({ ...DEFAULT_PREFS })}>
        恢复默认
      </button>
    </div>
  );
}
