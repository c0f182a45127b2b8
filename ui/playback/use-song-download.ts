import { describeError } from "../client";
import { isDesktop } from "../host";
import { downloadSong, useDownloadHistoryStore, type PlayerSong } from "../state";

/** Downloads a cloud song for the player surfaces and answers the message to show. */
export async function downloadForPlayer(song: PlayerSong): Promise<string> {
  try {
    const record = await downloadSong(song);
    if (record) {
      useDownloadHistoryStore.getState().addRecord(record);
      return "已保存到本地";
    }
    return isDesktop() ? "已取消下载" : "已开始下载";
  } catch (error) {
    return `下载失败：${describeError(error)}`;
  }
}
