import { useEffect, useMemo, useRef, useState, type CSSProperties, type MouseEvent, type ReactNode, type Ref } from "react";
import { ChevronLeft, ChevronRight, House, Lock, LockOpen, Pause, Play, Settings, SkipBack, SkipForward, X } from "lucide-react";
import { currentWindow, emitTo, isDesktop } from "../host";
import "../assets/desktop-lyrics.css";
import {
  CLOSE_EVENT,
  COMMAND_RECORD_KEY,
  loadDisplayPrefs,
  LOCKED_KEY,
  LYRIC_FONT_SIZE_KEY,
  LYRIC_POSITION_KEY,
  OFFSET_KEY_PREFIX,
  offsetText,
  readFontSize,
  readLocked,
  readLyricPosition,
  readOffset,
  readSnapshot,
  RECORD_POLL_MS,
  SETTINGS_WINDOW_LABEL,
  SNAPSHOT_RECORD_KEY,
  steppedOffset,
  type DesktopLyricsCommandName,
  type DesktopLyricsPrefs,
  type DesktopLyricsSnapshot,
  type LyricsPosition,
} from "../state";
import { closeWindowIfOpen, focusMainWindow, ignoreFailure, openSettingsWindow } from "./desktop-lyrics-windows";
import { currentLyricIndex, lyricLineProgress, parseLyrics } from "./lyrics";
import { useLyricsPlacement, usePointerPassThrough } from "./use-lyrics-window";

const OFFSET_STEP = 0.5;

interface Shown {
  snapshot: DesktopLyricsSnapshot;
  prefs: DesktopLyricsPrefs;
  fontSize: number;
  position: LyricsPosition;
}

function readShown(): Shown {
  return {
    snapshot: readSnapshot(localStorage.getItem(SNAPSHOT_RECORD_KEY)),
    prefs: loadDisplayPrefs(),
    fontSize: readFontSize(localStorage.getItem(LYRIC_FONT_SIZE_KEY)),
    position: readLyricPosition(localStorage.getItem(LYRIC_POSITION_KEY)),
  };
}

/** Re-reads the shared records every 120 ms; a new object only when something changed. */
function useShownRecords(): Shown {
  const [shown, setShown] = useState(readShown);
  useEffect(() => {
    let last = JSON.stringify(readShown());
    const poll = setInterval(() => {
      const next = readShown();
      const text = JSON.stringify(next);
      if (text === last) return;
      last = text;
      setShown(next);
    }, RECORD_POLL_MS);
    return () => clearInterval(poll);
  }, []);
  return shown;
}

function writeCommand(command: DesktopLyricsCommandName): void {
  localStorage.setItem(COMMAND_RECORD_KEY, JSON.stringify({ id: Date.now(), command }));
}

/** Closes the settings window and this one. */
async function closeOwnWindows(): Promise<void> {
  await closeWindowIfOpen(SETTINGS_WINDOW_LABEL);
  await currentWindow().close().catch(ignoreFailure);
}

/**
 * Readies the document of a lyrics window before its first paint: a see-through
 * canvas. The theme's colour scheme is set inline on the root element, and a
 * dark one makes the web view paint an opaque dark canvas behind the page.
 */
export function prepareLyricsDocument(root: HTMLElement = document.documentElement): void {
  root.classList.add("desktop-lyrics-document");
  root.style.colorScheme = "normal";
}

/** What to show: the current line at the effective time, else the title, else "暂无播放内容". */
export function lyricsLine(snapshot: DesktopLyricsSnapshot, offset: number): { text: string; progress: number } {
  const time = Math.max(0, snapshot.currentTime + offset);
  const lines = parseLyrics(snapshot.lyricText);
  const index = currentLyricIndex(lines, time);
  if (index < 0) return { text: snapshot.title || "暂无播放内容", progress: 0 };
  return { text: lines[index].text, progress: lyricLineProgress(lines, index, time) };
}

/** The floating current lyric line of the lyrics window (view `desktop-lyrics`). */
export function DesktopLyricsView() {
  const { snapshot, prefs, fontSize, position } = useShownRecords();
  const [locked, setLocked] = useState(() => readLocked(localStorage.getItem(LOCKED_KEY)));
  const [offset, setOffset] = useState(0);
  const lineRef = useRef<HTMLSpanElement>(null);
  const toolbarRef = useRef<HTMLDivElement>(null);
  const settingsRef = useRef<HTMLButtonElement>(null);
  const refs = useMemo(() => ({ line: lineRef, toolbar: toolbarRef, settingsButton: settingsRef }), []);
  const interactive = usePointerPassThrough(refs);
  useLyricsPlacement(position);

  const songKey = snapshot.songKey;
  useEffect(() => {
    setOffset(songKey ? readOffset(localStorage.getItem(OFFSET_KEY_PREFIX + songKey)) : 0);
  }, [songKey]);

  useEffect(() => {
    localStorage.setItem(LOCKED_KEY, String(locked));
  }, [locked]);

  useEffect(() => {
    if (!snapshot.open && isDesktop()) void closeOwnWindows();
  }, [snapshot.open]);

  const { text, progress } = lyricsLine(snapshot, offset);

  function shiftOffset(step: number) {
    if (!songKey) return;
    const next = steppedOffset(offset, step);
    localStorage.setItem(OFFSET_KEY_PREFIX + songKey, next.toFixed(1));
    setOffset(next);
  }

  function backToMain() {
    writeCommand("main");
    if (isDesktop()) void focusMainWindow();
  }

  function closeLyrics() {
    writeCommand("close");
    if (!isDesktop()) return;
    void (async () => {
      await closeWindowIfOpen(SETTINGS_WINDOW_LABEL);
      await emitTo("main", CLOSE_EVENT).catch(ignoreFailure);
      await currentWindow().close().catch(ignoreFailure);
    })();
  }

  function pressWindow(event: MouseEvent<HTMLDivElement>) {
    if (locked || event.button !== 0 || event.detail > 1) return;
    if (event.target instanceof Element && event.target.closest("button")) return;
    event.preventDefault();
    if (isDesktop()) currentWindow().startDragging().catch(ignoreFailure);
  }

  const offsetShown = offsetText(offset);
  const style = {
    "--lyrics-done": prefs.doneColor,
    "--lyrics-pending": prefs.pendingColor,
    "--lyrics-panel": prefs.panelColor,
    "--lyrics-progress": `${progress}%`,
    "--lyrics-font-size": `${fontSize}px`,
  } as CSSProperties;

  return (
    <div
      className={`desktop-lyrics${interactive ? " is-interactive" : ""}${locked ? " is-locked" : ""}`}
      style={style}
      onMouseDown={pressWindow}
    >
      <div className="desktop-lyrics-card">
        <div className="desktop-lyrics-toolbar" ref={toolbarRef} aria-hidden={!interactive}>
          <ToolButton label="回到主界面" onClick={backToMain}>
            <House size={16} aria-hidden="true" />
          </ToolButton>
          <ToolButton label={`歌词提前 0.5 秒，当前 ${offsetShown}`} onClick={() => shiftOffset(OFFSET_STEP)}>
            <ChevronLeft size={16} aria-hidden="true" />
          </ToolButton>
          <ToolButton label={`歌词延后 0.5 秒，当前 ${offsetShown}`} onClick={() => shiftOffset(-OFFSET_STEP)}>
            <ChevronRight size={16} aria-hidden="true" />
          </ToolButton>
          <ToolButton label="上一曲" onClick={() => writeCommand("prev")}>
            <SkipBack size={16} aria-hidden="true" />
          </ToolButton>
          <ToolButton label={snapshot.playing ? "暂停" : "播放"} onClick={() => writeCommand("toggle-play")}>
            {snapshot.playing ? <Pause size={16} aria-hidden="true" /> : <Play size={16} aria-hidden="true" />}
          </ToolButton>
          <ToolButton label="下一曲" onClick={() => writeCommand("next")}>
            <SkipForward size={16} aria-hidden="true" />
          </ToolButton>
          <ToolButton label={locked ? "解锁窗体位置" : "锁定窗体位置"} active={locked} onClick={() => setLocked((value) => !value)}>
            {locked ? <Lock size={16} aria-hidden="true" /> : <LockOpen size={16} aria-hidden="true" />}
          </ToolButton>
          <ToolButton
            ref={settingsRef}
            label="桌面歌词设置"
            onClick={() => {
              if (isDesktop()) void openSettingsWindow(currentWindow());
            }}
          >
            <Settings size={16} aria-hidden="true" />
          </ToolButton>
          <ToolButton label="关闭桌面歌词" onClick={closeLyrics}>
            <X size={16} aria-hidden="true" />
          </ToolButton>
        </div>
        <div className={`desktop-lyrics-row align-${prefs.align}`}>
          <span ref={lineRef} className="desktop-lyrics-line">
            {text}
          </span>
        </div>
      </div>
    </div>
  );
}

interface ToolButtonProps {
  label: string;
  active?: boolean;
  onClick(): void;
  children: ReactNode;
  ref?: Ref<HTMLButtonElement>;
}

/** A toolbar button that never keeps the keyboard focus. */
function ToolButton({ label, active, onClick, children, ref }: ToolButtonProps) {
  return (
    <button
      ref={ref}
      type="button"
      className={active ? "desktop-lyrics-tool is-active" : "desktop-lyrics-tool"}
      title={label}
      aria-label={label}
      aria-pressed={active}
      onMouseDown={(event) => event.preventDefault()}
      onClick={(event) => {
        event.currentTarget.blur();
        onClick();
      }}
    >
      {children}
    </button>
  );
}
