import { useQueryClient } from "@tanstack/react-query";
import { describeError, FavoriteApi, queryKeys, type Song } from "../client";
import { isDesktop } from "../host";
import { downloadSong, useDownloadHistoryStore } from "../state";

export interface LibraryMessages {
  clear(): void;
  success(text: string): void;
  error(text: string): void;
}

/** Favourite and download from the library page, with its messages. */
export function useLibraryActions(favoriteIds: ReadonlySet<number>, messages: LibraryMessages) {
  const client = useQueryClient();

  async function toggleFavorite(song: Song) {
    messages.clear();
    try {
      if (favoriteIds.has(song.id)) await FavoriteApi.remove(song.id);
      else await FavoriteApi.add(song.id);
    } catch (error) {
      messages.error(describeError(error));
    }
    await client.invalidateQueries({ queryKey: queryKeys.favorites() });
  }

  async function download(song: Song) {
    messages.clear();
    try {
      const record = await downloadSong(song);
      if (record) {
        useDownloadHistoryStore.getState().addRecord(record);
        messages.success(`已保存「${song.title}」到本地`);
      } else if (isDesktop()) {
        messages.success(`已取消下载「${song.title}」`);
      } else {
        messages.success(`已开始下载「${song.title}」`);
      }
    } catch (error) {
      messages.error(describeError(error));
    }
  }

  return { toggleFavorite, download };
}
