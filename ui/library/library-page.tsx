import { useCallback, useEffect, useMemo, useState } from "react";
import { X } from "lucide-react";
import { describeError, type Album, type Singer, type Song } from "../client";
import {
  asCloudSongs,
  canEditLibrary,
  consumeLibraryTabHint,
  initialLibraryTab,
  playerStore,
  useCurrentSpaceId,
  useDetailStore,
  useShellStore,
  useSpaceStore,
  type LibraryTab,
  type PageId,
} from "../state";
import { IconButton, PageMessages } from "../widgets";
import "../assets/library.css";
import { ALBUM_CARDS, ArtworkGrid, SINGER_CARDS } from "./artwork-grid";
import { albumTarget, LibraryDialogs, singerTarget, songTarget, type LibraryDialog } from "./library-dialogs";
import { editingEntries, LibraryMenu, type MenuEntry } from "./library-menu";
import { countOf, listOf } from "./library-lists";
import { LibraryToolbar } from "./library-toolbar";
import { SongBatchBar } from "./song-batch-bar";
import { useAddToPlaylistMenu } from "./song-menu";
import { useOfflineRows } from "./offline-marks";
import { offlineSongEntries } from "./offline-save-button";
import { SongTable } from "./song-table";
import { useLibraryActions } from "./use-library-actions";
import { usePageMessages } from "./use-page-messages";
import { useLibraryData, type LibraryFilters, type SongScope } from "./use-library-data";
import { useSongView } from "./use-song-view";


export interface LibraryPageProps {
  onPageChange?: (page: PageId) => void;
}

type Menu =
  | { kind: "song"; songs: Song[]; index: number; x: number; y: number }
  | { kind: "singer"; item: Singer; x: number; y: number }
  | { kind: "album"; item: Album; x: number; y: number };

const EMPTY_FILTERS: LibraryFilters = { keyword: "", genre: "", language: "", initial: "" };

/** The cloud library of the current space: songs, singers and albums. */
export function LibraryPage({ onPageChange }: LibraryPageProps) {
  const navigate = onPageChange ?? useShellStore.getState().onPageChange;
  const spaceId = useCurrentSpaceId();
  const role = useSpaceStore((s) => s.role);
  const canEdit = canEditLibrary(role);
  const [tab, setTab] = useState<LibraryTab>(initialLibraryTab);
  const [filters, setFilters] = useState<LibraryFilters>(EMPTY_FILTERS);
  const [scope, setScope] = useState<SongScope>(null);
  const { success, error, setError, showSuccess, clear: clearTexts, dismissSuccess } = usePageMessages();
  const [menu, setMenu] = useState<Menu | null>(null);
  const [dialog, setDialog] = useState<LibraryDialog | null>(null);

  useEffect(() => consumeLibraryTabHint(), []);

  const data = useLibraryData(spaceId, tab, filters, scope);
  const songs = data.songs.data?.list ?? [];
  const singers = listOf(data.singers.data);
  const albums = listOf(data.albums.data);
  const favoriteIds = useMemo(
    () => new Set((data.favorites.data?.list ?? []).map((song) => song.id)),
    [data.favorites.data],
  );
  const messages = useMemo(() => ({ clear: clearTexts, success: showSuccess, error: setError }), [clearTexts, showSuccess]);
  const actions = useLibraryActions(favoriteIds, messages);
  const view = useSongView("library-songs", songs);
  const playlistMenu = useAddToPlaylistMenu(messages);
  const offline = useOfflineRows();
  const closeMenu = useCallback(() => setMenu(null), []);

  function changeTab(next: LibraryTab) {
    clearTexts();
    setMenu(null);
    setDialog(null);
    if (next !== "songs") setScope(null);
    setTab(next);
  }

  function playFrom(list: Song[], index: number) {
    playerStore.getState().setQueueAndPlay(asCloudSongs(list), index);
  }

  function openSinger(singer: Singer) {
    useDetailStore.getState().openSinger(singer);
    navigate("library-singer-detail");
  }

  function openAlbum(album: Album) {
    useDetailStore.getState().openAlbum(album);
    navigate("library-album-detail");
  }

  function showSongs(next: SongScope) {
    setMenu(null);
    setDialog(null);
    clearTexts();
    setScope(next);
    setTab("songs");
  }

  function refresh() {
    void Promise.all(
      [data.songs, data.singers, data.albums, data.genres, data.languages, data.favorites].map((query) =>
        query.refetch(),
      ),
    );
  }

  const refreshing = [data.songs, data.singers, data.albums, data.genres, data.languages, data.favorites].some(
    (query) => query.isFetching,
  );

  function menuAt(event: { clientX: number; clientY: number }) {
    return { x: event.clientX, y: event.clientY };
  }

  function menuEntries(current: Menu): MenuEntry[] {
    if (current.kind === "song") {
      const song = current.songs[current.index];
      return [
        { label: "播放", action: () => offline.play(current.songs, current.index, (index) => playFrom(current.songs, index)) },
        { label: "下一曲播放", action: () => offline.playNext([song]) },
        { label: "下载", action: () => void actions.download(song) },
        playlistMenu.entry([song]),
        ...offlineSongEntries(song, offline.saved(song), setError),
        ...editingEntries(canEdit, () => setDialog({ kind: "report", target: songTarget(song) }), [
          { label: "重命名", action: () => setDialog({ kind: "rename", song }) },
          { label: "编辑", action: () => setDialog({ kind: "song-editor", song }) },
          { label: "删除歌曲", action: () => setDialog({ kind: "delete", target: songTarget(song) }) },
        ]),
      ];
    }
    if (current.kind === "singer") {
      const singer = current.item;
      return [
        { label: "进入详情", action: () => openSinger(singer) },
        { label: "查看歌曲", action: () => showSongs({ kind: "singer", id: singer.id, name: singer.name }) },
        ...editingEntries(canEdit, () => setDialog({ kind: "report", target: singerTarget(singer) }), [
          { label: "编辑歌手", action: () => setDialog({ kind: "singer-editor", singer }) },
          { label: "删除歌手", action: () => setDialog({ kind: "delete", target: singerTarget(singer) }) },
        ]),
      ];
    }
    const album = current.item;
    return [
      { label: "进入详情", action: () => openAlbum(album) },
      { label: "查看歌曲", action: () => showSongs({ kind: "album", id: album.id, title: album.title }) },
      ...editingEntries(canEdit, () => setDialog({ kind: "report", target: albumTarget(album) }), [
        { label: "编辑专辑", action: () => setDialog({ kind: "album-editor", album }) },
        { label: "删除专辑", action: () => setDialog({ kind: "delete", target: albumTarget(album) }) },
      ]),
    ];
  }

  const currentList = tab === "songs" ? data.songs : tab === "singers" ? data.singers : data.albums;
  let list;
  if (currentList.isPending && currentList.fetchStatus !== "idle") list = <p className="library-status">加载中...</p>;
  else if (currentList.isError) list = <p className="library-status library-error-text">{describeError(currentList.error)}</p>;
  else if (tab === "songs") {
    list = (
      <SongTable
        songs={view.shown}
        sort={view.sort}
        selection={view.selection}
        favoriteIds={favoriteIds}
        onPlay={(index) => playFrom(view.shown, index)}
        onMenu={(index, event) => setMenu({ kind: "song", songs: view.shown, index, ...menuAt(event) })}
        onToggleFavorite={(song) => void actions.toggleFavorite(song)}
        onDownload={(song) => void actions.download(song)}
      />
    );
  } else if (tab === "singers") {
    list = (
      <ArtworkGrid
        items={singers}
        cards={SINGER_CARDS}
        onOpen={openSinger}
        onMenu={(item, event) => setMenu({ kind: "singer", item, ...menuAt(event) })}
      />
    );
  } else {
    list = (
      <ArtworkGrid
        items={albums}
        cards={ALBUM_CARDS}
        onOpen={openAlbum}
        onMenu={(item, event) => setMenu({ kind: "album", item, ...menuAt(event) })}
      />
    );
  }

  const songCount = data.songs.data ? (data.songs.data.total ?? songs.length) : songs.length;
  return (
    <section className="library-page">
      <header className="library-header">
        <h1>云端音乐库</h1>
        <dl className="library-counts">
          <div>
            <dt>歌曲</dt>
            <dd>{songCount}</dd>
          </div>
          <div>
            <dt>歌手</dt>
            <dd>{data.singers.data ? countOf(data.singers.data) : "-"}</dd>
          </div>
          <div>
            <dt>专辑</dt>
            <dd>{data.albums.data ? countOf(data.albums.data) : "-"}</dd>
          </div>
        </dl>
      </header>

      <LibraryToolbar
        tab={tab}
        onTabChange={changeTab}
        filters={filters}
        onFiltersChange={setFilters}
        genres={data.genres.data ?? []}
        languages={data.languages.data ?? []}
        refreshing={refreshing}
        onRefresh={refresh}
        onCreate={
          canEdit && tab !== "songs"
            ? () => setDialog(tab === "singers" ? { kind: "singer-editor", singer: null } : { kind: "album-editor", album: null })
            : undefined
        }
      />

      {!canEdit && (
        <p className="library-readonly">当前空间为只读权限，可以浏览、播放、收藏、下载和维护歌单，但不能修改音乐库内容。</p>
      )}
      {tab === "songs" && scope && (
        <div className="library-scope">
          <span>{`正在查看 ${scope.kind === "album" ? `专辑：${scope.title}` : `歌手：${scope.name}`}`}</span>
          <IconButton label="清除筛选" onClick={() => setScope(null)}>
            <X size={14} aria-hidden="true" />
          </IconButton>
        </div>
      )}
      <PageMessages success={success} error={error} onDismissSuccess={dismissSuccess} />

      <div className="library-list">{list}</div>
      {tab === "songs" && (
        <SongBatchBar
          songs={view.selected}
          favoriteIds={favoriteIds}
          canEdit={canEdit}
          messages={messages}
          onClear={view.selection.clear}
        />
      )}

      {menu && <LibraryMenu x={menu.x} y={menu.y} entries={menuEntries(menu)} onClose={closeMenu} />}
      <LibraryDialogs
        dialog={dialog}
        singers={singers}
        albums={albums}
        onClose={() => setDialog(null)}
        onDone={(text) => {
          setError("");
          showSuccess(text);
        }}
      />
      {playlistMenu.dialog}
    </section>
  );
}
