/**
 * What the lyrics window does with its host window: placement on the work
 * area, the pointer pass-through with the settings auto-close, and closing
 * itself. Inert outside the desktop host.
 */
import { useEffect, useRef, useState, type RefObject } from "react";
import { cursorPosition, currentWindow, getWindow, isDesktop, physicalPosition, HostWindow } from "../host";
import {
  boxOnScreen,
  contains,
  lyricsPlacement,
  nextIgnoring,
  placementKey,
  pointerFacts,
  POINTER_POLL_MS,
  stepAutoClose,
  type AutoCloseTimer,
  type Box,
} from "./desktop-lyrics-geometry";
import { SETTINGS_WINDOW_LABEL, type LyricsPosition } from "../state";
import { closeWindowIfOpen, ignoreFailure } from "./desktop-lyrics-windows";

function boxOf(element: Element | null): Box | null {
  if (!element) return null;
  const rect = element.getBoundingClientRect();
  return { left: rect.left, top: rect.top, width: rect.width, height: rect.height };
}

/** Moves the window to its place for the position setting, once per change of the setting. */
export function useLyricsPlacement(position: LyricsPosition | null): void {
  const lastApplied = useRef("");
  useEffect(() => {
    if (!isDesktop() || position === null) return;
    let cancelled = false;
    const window = currentWindow();
    void (async () => {
      const monitor = await window.currentMonitor();
      if (!monitor || cancelled) return;
      const size = await window.outerSize();
      const at = lyricsPlacement(position, monitor.workArea, monitor.scaleFactor, size);
      const key = placementKey(position, at);
      if (cancelled || key === lastApplied.current) return;
      lastApplied.current = key;
      await window.setPosition(physicalPosition(at.x, at.y));
    })().catch(ignoreFailure);
    return () => {
      cancelled = true;
    };
  }, [position]);
}

export interface PassThroughRefs {
  line: RefObject<Element | null>;
  toolbar: RefObject<Element | null>;
  settingsButton: RefObject<Element | null>;
}

/**
 * Lets clicks through the window except near the lyric text; answers
 * whether the window is interactive (not letting the pointer through).
 */
export function usePointerPassThrough(refs: PassThroughRefs): boolean {
  const [interactive, setInteractive] = useState(false);

  useEffect(() => {
    if (!isDesktop()) return;
    const window = currentWindow();
    let ignoring = true;
    let sent: boolean | null = null;
    let timer: AutoCloseTimer = null;
    let stopped = false;
    let pending: ReturnType<typeof setTimeout> | undefined;

    const send = (ignore: boolean) => {
      ignoring = ignore;
      setInteractive(!ignore);
      if (sent === ignore) return;
      sent = ignore;
      window.setIgnoreCursorEvents(ignore).catch(ignoreFailure);
    };

    const autoClose = async (pointer: { x: number; y: number }, position: { x: number; y: number }, scale: number) => {
      const settings = await getWindow(SETTINGS_WINDOW_LABEL).catch(() => null);
      let onSettings = false;
      if (settings) {
        const button = boxOf(refs.settingsButton.current);
        if (button && contains(boxOnScreen(button, position, scale), pointer)) onSettings = true;
        else onSettings = await pointerInWindow(settings, pointer);
      }
      const step = stepAutoClose(timer, { settingsOpen: !!settings, pointerOnSettings: onSettings, now: Date.now() });
      timer = step.timer;
      if (step.close && !stopped) await closeWindowIfOpen(SETTINGS_WINDOW_LABEL);
    };

    const tick = async () => {
      const [pointer, position, size, scale] = await Promise.all([
        cursorPosition(),
        window.outerPosition(),
        window.outerSize(),
        window.scaleFactor(),
      ]);
      if (stopped) return;
      const facts = pointerFacts(pointer, { position, size, scaleFactor: scale }, boxOf(refs.line.current), boxOf(refs.toolbar.current));
      const wasIgnoring = ignoring;
      send(nextIgnoring(ignoring, facts));
      if (!wasIgnoring) await autoClose(pointer, position, scale);
    };

    const loop = () => {
      pending = setTimeout(() => {
        void tick()
          .catch(ignoreFailure)
          .finally(() => {
            if (!stopped) loop();
          });
      }, POINTER_POLL_MS);
    };

    send(true);
    loop();
    return () => {
      stopped = true;
      clearTimeout(pending);
      window.setIgnoreCursorEvents(false).catch(ignoreFailure);
    };
  }, [refs.line, refs.toolbar, refs.settingsButton]);

  return interactive;
}

async function pointerInWindow(window: HostWindow, pointer: { x: number; y: number }): Promise<boolean> {
  const [position, size] = await Promise.all([window.outerPosition(), window.outerSize()]);
  return contains({ left: position.x, top: position.y, width: size.width, height: size.height }, pointer);
}
