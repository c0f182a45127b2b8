import { useEffect, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { FavoriteApi, PlaylistApi, queryKeys } from "../client";

export type MyMusicTab = "favorites" | "playlists";

export const MY_MUSIC_TAB_KEY = "music.myMusic.activeTab";
export const MY_MUSIC_TAB_EVENT = "music-my-music-tab";

/** The stored tab: "playlists" only when the key says so, else favourites. */
export function readMyMusicTab(): MyMusicTab {
  try {
    return localStorage.getItem(MY_MUSIC_TAB_KEY) === "playlists" ? "playlists" : "favorites";
  } catch {
    return "favorites";
  }
}

function storeTab(tab: MyMusicTab): void {
  try {
    localStorage.setItem(MY_MUSIC_TAB_KEY, tab);
  } catch {
    // ignored: the tab still changes
  }
}

/** The my-music tab: restored, written on every change and once on opening, and switched by the window event. */
export function useMyMusicTab(): [MyMusicTab, (tab: MyMusicTab) => void] {
  const [tab, setTab] = useState<MyMusicTab>(readMyMusicTab);
  useEffect(() => storeTab(tab), [tab]);
  useEffect(() => {
    const onTab = (event: Event) => {
      const detail = (event as CustomEvent<unknown>).detail;
      if (detail === "favorites" || detail === "playlists") setTab(detail);
    };
    window.addEventListener(MY_MUSIC_TAB_EVENT, onTab);
    return () => window.removeEventListener(MY_MUSIC_TAB_EVENT, onTab);
  }, []);
  return [tab, setTab];
}

/** Both reads of the page, whichever tab is shown; the keyword filters both on the service. */
export function useMyMusicData(spaceId: number, keyword: string) {
  const favorites = useQuery({
    queryKey: queryKeys.favorites(spaceId, keyword),
    queryFn: () => FavoriteApi.list({ keyword: keyword || undefined, pageNum: 1, pageSize: 30 }),
  });
  const playlists = useQuery({
    queryKey: queryKeys.playlists(spaceId, keyword),
    queryFn: () => PlaylistApi.list({ keyword: keyword || undefined, pageNum: 1, pageSize: 50 }),
  });
  return { favorites, playlists };
}
