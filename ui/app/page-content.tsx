import { useSessionStore, SignInPage } from "../client";
import { DetailPage, LibraryPage, MyMusicPage, PlaylistDetailPage, SearchResultsPage } from "../library";
import { LocalPage } from "../local";
import { SettingsPage, SkinsPage, UserCenterPage } from "../settings";
import { SpaceDetailPage, SpacesPage } from "../spaces";
import { UploadPage } from "../upload";
import { needsSignIn, useShellStore, type PageId } from "../state";
import { PlaceholderPage } from "../shell";

export interface PageContentProps {
  page: PageId;
  onPageChange(page: PageId): void;
}

const TITLES: Record<Exclude<PageId, "library">, string> = {
  "library-singer-detail": "歌手详情",
  "library-album-detail": "专辑详情",
  upload: "上传与整理",
  "my-music": "我的音乐",
  "playlist-detail": "歌单详情",
  "search-results": "搜索结果",
  "local-downloads": "本地与下载",
  spaces: "空间",
  "space-detail": "空间详情",
  "user-center": "用户中心",
  skins: "皮肤管理",
  settings: "设置",
};

/** The current page, or the sign-in page while signed out on a page that needs a session. */
export function PageContent({ page, onPageChange }: PageContentProps) {
  const isLoggedIn = useSessionStore((state) => state.isLoggedIn);
  if (!isLoggedIn && needsSignIn(page)) return <SignInPage onNotice={useShellStore.getState().setNotice} />;
  if (page === "library") return <LibraryPage onPageChange={onPageChange} />;
  if (page === "library-singer-detail") return <DetailPage kind="singer" onPageChange={onPageChange} />;
  if (page === "library-album-detail") return <DetailPage kind="album" onPageChange={onPageChange} />;
  if (page === "my-music") return <MyMusicPage onPageChange={onPageChange} />;
  if (page === "playlist-detail") return <PlaylistDetailPage />;
  if (page === "upload") return <UploadPage onPageChange={onPageChange} />;
  if (page === "spaces") return <SpacesPage onPageChange={onPageChange} />;
  if (page === "space-detail") return <SpaceDetailPage onPageChange={onPageChange} />;
  if (page === "search-results") return <SearchResultsPage onPageChange={onPageChange} />;
  if (page === "local-downloads") return <LocalPage />;
  if (page === "skins") return <SkinsPage />;
  if (page === "settings") return <SettingsPage />;
  if (page === "user-center") return <UserCenterPage onPageChange={onPageChange} />;
  return <PlaceholderPage title={TITLES[page] ?? TITLES.settings} />;
}
