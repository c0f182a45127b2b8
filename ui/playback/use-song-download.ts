import { useCallback, useRef, useState } from "react";
import { describeError } from "../client";
import { isDesktop } from "../host";
import { downloadProgressText, downloadSong, useDownloadHistoryStore, type PlayerSong } from "../state";

/**
 * Downloads a cloud song for the player surfaces and answers the message to
 * show; `onProgress` hears the whole percents of the audio as it arrives.
 */
export async function downloadForPlayer(song: PlayerSong, onProgress?: (percent: number) => void): Promise<string> {
  try {
    const record = await downloadSong(song, onProgress);
    if (record) {
      useDownloadHistoryStore.getState().addRecord(record);
      return "已保存到本地";
    }
    return isDesktop() ? "已取消下载" : "已开始下载";
  } catch (error) {
    return `下载失败：${describeError(error)}`;
  }
}

/**
 * A player surface's download: the progress text ("下载中 45%") while one
 * runs, and the outcome handed to `showMessage` when it ends. A second press
 * while one runs starts nothing.
 */
export function useSongDownload(showMessage: (text: string) => void) {
  const [progress, setProgress] = useState("");
  const running = useRef(false);
  const download = useCallback(
    async (song: PlayerSong) => {
      if (running.current) return;
      running.current = true;
      try {
        const outcome = await downloadForPlayer(song, (percent) => setProgress(downloadProgressText(percent)));
        showMessage(outcome);
      } finally {
        running.current = false;
        setProgress("");
      }
    },
    [showMessage],
  );
  return [progress, download] as const;
}
