/** Hooks of the settings page: the active tab, stored preferences and the bottom notice. */
import { useCallback, useEffect, useRef, useState } from "react";
import type { QueryClient } from "@tanstack/react-query";
import { useSessionStore } from "../client";
import {
  isSettingsTab,
  readSettingsTab,
  readSwitch,
  SETTINGS_TAB_EVENT,
  SETTINGS_TAB_KEY,
  storedSetting,
  SWITCH_DEFAULTS,
  useSpaceStore,
  writeSetting,
  type SettingsTab,
} from "../state";

export const NOTICE_MS = 2400;

/** The active tab, kept in local storage and switched by the window-wide tab event. */
export function useSettingsTab(): [SettingsTab, (tab: SettingsTab) => void] {
  const [tab, setTab] = useState<SettingsTab>(() => readSettingsTab(storedSetting(SETTINGS_TAB_KEY)));
  const choose = useCallback((next: SettingsTab) => {
    writeSetting(SETTINGS_TAB_KEY, next);
    setTab(next);
  }, []);
  useEffect(() => {
    const onTab = (event: Event) => {
      const detail = (event as CustomEvent<unknown>).detail;
      if (isSettingsTab(detail)) choose(detail);
    };
    window.addEventListener(SETTINGS_TAB_EVENT, onTab);
    return () => window.removeEventListener(SETTINGS_TAB_EVENT, onTab);
  }, [choose]);
  return [tab, choose];
}

/** A switch preference: read with its default, written as soon as it changes. */
export function useSwitchSetting(key: string): [boolean, (on: boolean) => void] {
  const defaultOn = SWITCH_DEFAULTS[key] ?? false;
  const [on, setOn] = useState(() => readSwitch(storedSetting(key), defaultOn));
  const change = useCallback(
    (next: boolean) => {
      writeSetting(key, next ? "true" : "false");
      setOn(next);
    },
    [key],
  );
  return [on, change];
}

/** A text preference read through its reader and written as soon as it changes. */
export function useTextSetting<T extends string>(key: string, read: (raw: string | null) => T): [T, (value: T) => void] {
  const [value, setValue] = useState<T>(() => read(storedSetting(key)));
  const change = useCallback(
    (next: T) => {
      writeSetting(key, next);
      setValue(next);
    },
    [key],
  );
  return [value, change];
}

/** The bottom notice: closes after 2400 ms or with its button. */
export function useSettingsNotice() {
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

/**
 * Leaves the session without calling the service: the token, the current
 * space, every cached answer and the cloud songs of the queue go.
 */
export function endSession(client: QueryClient): void {
  useSessionStore.getState().logout();
  useSpaceStore.getState().clearCurrentSpace(client);
  client.clear();
}
