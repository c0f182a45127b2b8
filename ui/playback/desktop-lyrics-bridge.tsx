import { useEffect, useRef, useState } from "react";
import { createWindow, getWindow, isDesktop, listen, onCloseRequested } from "../host";
import {
  CLOSE_EVENT,
  COMMAND_RECORD_KEY,
  errorReasonText,
  LYRICS_WINDOW_LABEL,
  playerStore,
  readCommand,
  RECORD_POLL_MS,
  SNAPSHOT_RECORD_KEY,
  snapshotOf,
  usePlayerStore,
  type DesktopLyricsCommandName,
  type PlayerStore,
} from "../state";
import { closeLyricsWindows, focusMainWindow, LYRICS_WINDOW_OPTIONS } from "./desktop-lyrics-windows";
import type { StoreApi } from "zustand";

const ERROR_MS = 6000;

function runCommand(store: StoreApi<PlayerStore>, command: DesktopLyricsCommandName): void {
  const player = store.getState();
  if (command === "main") {
    if (isDesktop()) void focusMainWindow();
  } else if (command === "prev") player.playPrev();
  else if (command === "toggle-play") player.togglePlaying();
  else if (command === "next") player.playNext();
  else if (command === "close") player.toggleDesktopLyrics(false);
}

/**
 * Writes the player snapshot for the lyrics windows and polls the commands
 * they send; starts the command poll from the command stored at start, so a
 * command of an earlier session never runs. While no lyrics window is open
 * nobody reads the position or sends commands: the snapshot is written only
 * when the song, the flag or playing changes, and the poll stops (the command
 * stored when it starts again counts as seen).
 */
export function startDesktopLyricsChannel(store: StoreApi<PlayerStore> = playerStore, storage: Storage = localStorage): () => void {
  const writeSnapshot = () => {
    try {
      storage.setItem(SNAPSHOT_RECORD_KEY, JSON.stringify(snapshotOf(store.getState(), Date.now())));
    } catch {
      // a full storage leaves the windows on the last snapshot
    }
  };
  const storedCommandId = () => readCommand(storage.getItem(COMMAND_RECORD_KEY))?.id ?? null;
  let lastSeen = storedCommandId();
  let poll: ReturnType<typeof setInterval> | undefined;
  const followOpen = (open: boolean) => {
    if (open && poll === undefined) {
      lastSeen = storedCommandId();
      poll = setInterval(() => {
        const command = readCommand(storage.getItem(COMMAND_RECORD_KEY));
        if (!command || command.id === lastSeen) return;
        lastSeen = command.id;
        if (command.command) runCommand(store, command.command);
      }, RECORD_POLL_MS);
    } else if (!open && poll !== undefined) {
      clearInterval(poll);
      poll = undefined;
    }
  };

  writeSnapshot();
  followOpen(store.getState().desktopLyricsOpen);
  const unsubscribe = store.subscribe((state, previous) => {
    if (
      state.currentSong !== previous.currentSong ||
      (state.desktopLyricsOpen && state.currentTime !== previous.currentTime) ||
      state.desktopLyricsOpen !== previous.desktopLyricsOpen ||
      state.playing !== previous.playing
    ) {
      writeSnapshot();
    }
    if (state.desktopLyricsOpen !== previous.desktopLyricsOpen) followOpen(state.desktopLyricsOpen);
  });

  return () => {
    unsubscribe();
    followOpen(false);
  };
}

/**
 * Opens the lyrics window, or shows the one that exists. Answers the error
 * text to show, or "" when the window is there.
 */
export async function openLyricsWindow(): Promise<string> {
  try {
    await createWindow(LYRICS_WINDOW_LABEL, LYRICS_WINDOW_OPTIONS);
    return "";
  } catch (createError) {
    let existing;
    try {
      existing = await getWindow(LYRICS_WINDOW_LABEL);
    } catch (lookupError) {
      return `桌面歌词打开失败：${errorReasonText(lookupError)}`;
    }
    if (!existing) return `桌面歌词打开失败：${errorReasonText(createError)}`;
    await existing.show();
    await existing.setAlwaysOnTop(true);
    return "";
  }
}

/**
 * The main window's end of the desktop lyrics: mounted for the main
 * application's whole life. Inside the desktop host it also opens and closes
 * the lyrics window with `desktopLyricsOpen` and shows failures in a toast.
 */
export function DesktopLyricsBridge() {
  const open = usePlayerStore((s) => s.desktopLyricsOpen);
  const [error, setError] = useState("");
  const errorTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const runs = useRef(0);

  useEffect(() => startDesktopLyricsChannel(), []);

  useEffect(() => {
    if (!isDesktop()) return;
    const stopClose = listen(CLOSE_EVENT, () => playerStore.getState().toggleDesktopLyrics(false));
    const stopCloseRequest = onCloseRequested(async () => {
      await closeLyricsWindows();
    });
    return () => {
      stopClose();
      stopCloseRequest();
      clearTimeout(errorTimer.current);
    };
  }, []);

  useEffect(() => {
    if (!isDesktop()) return;
    const run = ++runs.current;
    const current = () => run === runs.current;
    const showError = (text: string) => {
      setError(text);
      clearTimeout(errorTimer.current);
      errorTimer.current = setTimeout(() => setError(""), ERROR_MS);
      playerStore.getState().toggleDesktopLyrics(false);
    };
    if (!open) {
      void closeLyricsWindows().catch(() => {});
      return;
    }
    void (async () => {
      try {
        const failure = await openLyricsWindow();
        if (!current()) return;
        if (failure) showError(failure);
        else {
          clearTimeout(errorTimer.current);
          setError("");
        }
      } catch (unexpected) {
        if (current()) showError(`桌面歌词同步失败：${errorReasonText(unexpected)}`);
      }
    })();
  }, [open]);

  if (!error) return null;
  return (
    <div className="desktop-lyrics-error-toast" role="alert">
      {error}
    </div>
  );
}
