import { useEffect, useMemo, useState } from "react";
import { Play, RefreshCw, Upload } from "lucide-react";
import { useQuery } from "@tanstack/react-query";
import {
  AlbumApi,
  albumCover,
  describeError,
  queryKeys,
  SingerApi,
  singerAvatar,
  type Album,
  type Singer,
  type Song,
} from "../client";
import {
  asCloudSongs,
  canEditLibrary,
  playerStore,
  useAlbumIntentStore,
  useCachedImage,
  useCurrentSpaceId,
  useDetailStore,
  useSpaceStore,
  type DetailTarget,
  type PageId,
} from "../state";
import { ImageWithPlaceholder, PageMessages, onTabListKeyDown } from "../widgets";
import "../assets/library.css";
import "../assets/music.css";
import { ArtworkGrid, DETAIL_ALBUM_CARDS } from "./artwork-grid";
import { listOf } from "./library-lists";
import { useOfflineRows } from "./offline-marks";
import { SongBatchBar } from "./song-batch-bar";
import { useSongMenu } from "./song-menu";
import { SongTable } from "./song-table";
import { filterSongs } from "./song-order";
import { useDetailData, type DetailKind } from "./use-detail-data";
import { useLibraryActions } from "./use-library-actions";
import { usePageMessages } from "./use-page-messages";
import { useSongView } from "./use-song-view";

export interface DetailPageProps {
  kind: DetailKind;
  onPageChange(page: PageId): void;
}

type Section = "albums" | "songs";

function DetailArtwork({ kind, path, fallback, name }: { kind: DetailKind; path: string; fallback: string; name: string }) {
  const address = useCachedImage(path);
  return <ImageWithPlaceholder src={address || fallback} kind={kind} text={name} className="detail-art" />;
}

function Tags({ values }: { values: (string | number | undefined | null)[] }) {
  const present = values.filter((value) => value !== undefined && value !== null && String(value).trim() !== "");
  if (present.length === 0) return null;
  return (
    <ul className="detail-tags">
      {present.map((value) => (
        <li key={String(value)}>{value}</li>
      ))}
    </ul>
  );
}

function MissingDetail({ onPageChange }: { onPageChange(page: PageId): void }) {
  return (
    <section className="library-page detail-page">
      <div className="detail-missing">
        <p className="library-status">没有找到要展示的详情，请从云端音乐库重新进入。</p>
        <button type="button" className="library-button is-primary" onClick={() => onPageChange("library")}>
          返回云端音乐库
        </button>
      </div>
    </section>
  );
}

/** After a restart only the ids are known: the record is read again, then the page shows it. */
function RestoredDetail({ target, onPageChange }: { target: DetailTarget; onPageChange(page: PageId): void }) {
  const spaceId = useCurrentSpaceId();
  const record = useQuery<Singer | Album>({
    queryKey: queryKeys.cloud("libraryDetailItem", spaceId, target.kind, target.id),
    queryFn: (): Promise<Singer | Album> => (target.kind === "singer" ? SingerApi.detail(target.id) : AlbumApi.detail(target.id)),
    retry: false,
  });
  useEffect(() => {
    const found = record.data;
    if (!found) return;
    const store = useDetailStore.getState();
    // A target chosen meanwhile wins over the late answer.
    if (store.target?.kind !== target.kind || store.target.id !== target.id) return;
    if (target.kind === "singer") store.openSinger(found as Singer);
    else store.openAlbum(found as Album);
  }, [record.data, target]);
  if (record.isError || (record.isSuccess && !record.data)) return <MissingDetail onPageChange={onPageChange} />;
  return (
    <section className="library-page detail-page">
      <p className="library-status">加载中...</p>
    </section>
  );
}

/** A singer with its albums and songs, or an album with its songs. */
export function DetailPage({ kind, onPageChange }: DetailPageProps) {
  const singer = useDetailStore((s) => s.singer);
  const album = useDetailStore((s) => s.album);
  const target = useDetailStore((s) => s.target);
  const item: Singer | Album | null = kind === "singer" ? singer : album;
  if (!item) {
    if (target?.kind === kind) return <RestoredDetail key={`${kind}-${target.id}`} target={target} onPageChange={onPageChange} />;
    return <MissingDetail onPageChange={onPageChange} />;
  }
  return kind === "singer" ? (
    <DetailView key={`singer-${item.id}`} kind="singer" singer={item as Singer} onPageChange={onPageChange} />
  ) : (
    <DetailView key={`album-${item.id}`} kind="album" album={item as Album} onPageChange={onPageChange} />
  );
}

type DetailViewProps =
  | { kind: "singer"; singer: Singer; album?: undefined; onPageChange(page: PageId): void }
  | { kind: "album"; album: Album; singer?: undefined; onPageChange(page: PageId): void };

function DetailView({ kind, singer, album, onPageChange }: DetailViewProps) {
  const spaceId = useCurrentSpaceId();
  const role = useSpaceStore((s) => s.role);
  const canEdit = canEditLibrary(role);
  const itemId = (singer ?? album).id;
  const [section, setSection] = useState<Section>(kind === "singer" ? "albums" : "songs");
  const [filter, setFilter] = useState("");
  const lines = usePageMessages();

  const data = useDetailData(spaceId, kind, itemId);
  const songs = data.songs.data?.list ?? [];
  const shown = useMemo(() => filterSongs(songs, filter), [songs, filter]);
  const albums = listOf(data.albums.data);
  const favoriteIds = useMemo(
    () => new Set((data.favorites.data?.list ?? []).map((song) => song.id)),
    [data.favorites.data],
  );
  const actions = useLibraryActions(favoriteIds, lines.messages);
  const songMenu = useSongMenu(lines.messages, actions, favoriteIds);
  const offline = useOfflineRows();
  const view = useSongView(`${kind}-detail`, shown);

  const refreshing = data.songs.isFetching || (kind === "singer" && data.albums.isFetching);
  function refresh() {
    void data.songs.refetch();
    if (kind === "singer") void data.albums.refetch();
  }

  function playFrom(list: Song[], index: number) {
    if (list.length === 0) return;
    playerStore.getState().setQueueAndPlay(asCloudSongs(list), index);
  }

  function openAlbum(next: Album) {
    useDetailStore.getState().openAlbum(next);
    onPageChange("library-album-detail");
  }

  function addSongs() {
    if (!album) return;
    useAlbumIntentStore.getState().setAlbumIntent({
      type: "album",
      albumId: album.id,
      albumTitle: album.title,
      singerId: album.singerId,
      singerName: album.singerName,
    });
    onPageChange("upload");
  }

  const artwork = singer ? singerAvatar(singer) : albumCover(album);
  const name = singer ? singer.name : album.title;
  const intro = singer ? singer.intro || "暂无歌手简介" : album.description || "暂无专辑简介";
  const tags = singer
    ? [singer.genre, singer.language]
    : [album.singerName, album.publishYear, album.genre, album.company];

  const toolbar = (
    <div className="library-toolbar">
      {album &&
        (canEdit ? (
          <button type="button" className="library-button" onClick={addSongs}>
            <Upload size={14} aria-hidden="true" /> 新增歌曲
          </button>
        ) : (
          <p className="library-readonly">当前空间为只读权限，不能向专辑新增歌曲。</p>
        ))}
      <button
        type="button"
        className="library-button is-primary"
        disabled={shown.length === 0}
        onClick={() => offline.playAll(shown, () => playFrom(shown, 0))}
      >
        <Play size={14} aria-hidden="true" /> 播放全部
      </button>
      <input
        className="library-keyword"
        type="search"
        value={filter}
        placeholder="搜索歌曲、歌手或专辑"
        aria-label="搜索歌曲、歌手或专辑"
        onChange={(event) => setFilter(event.target.value)}
      />
    </div>
  );

  let songsPart;
  if (data.songs.isPending && data.songs.fetchStatus !== "idle") songsPart = <p className="library-status">加载中...</p>;
  else if (data.songs.isError)
    songsPart = <p className="library-status library-error-text">{describeError(data.songs.error)}</p>;
  else
    songsPart = (
      <>
        {toolbar}
        <SongTable
          songs={view.shown}
          sort={view.sort}
          selection={view.selection}
          onMenu={(index, event) => songMenu.open(view.shown, index, event)}
          favoriteIds={favoriteIds}
          emptyText="这里还没有歌曲。"
          rowTitle="双击播放"
          coverFallback
          onPlay={(index) => playFrom(view.shown, index)}
          onToggleFavorite={(song) => void actions.toggleFavorite(song)}
          onDownload={(song) => void actions.download(song)}
        />
        <SongBatchBar
          songs={view.selected}
          favoriteIds={favoriteIds}
          canEdit={canEdit}
          messages={lines.messages}
          onClear={view.selection.clear}
        />
      </>
    );

  let albumsPart;
  if (data.albums.isPending && data.albums.fetchStatus !== "idle") albumsPart = <p className="library-status">加载中...</p>;
  else if (data.albums.isError)
    albumsPart = <p className="library-status library-error-text">{describeError(data.albums.error)}</p>;
  else if (albums.length === 0) albumsPart = <p className="library-empty">这里还没有专辑。</p>;
  else albumsPart = <ArtworkGrid items={albums} cards={DETAIL_ALBUM_CARDS} onOpen={openAlbum} onMenu={() => undefined} />;

  return (
    <section className="library-page detail-page">
      <header className="detail-head">
        <DetailArtwork kind={kind} path={artwork.path} fallback={artwork.fallback} name={name} />
        <div className="detail-head-text">
          <span className="detail-kind">{singer ? "歌手" : "专辑"}</span>
          <h1>{name}</h1>
          <p className="detail-intro">{intro}</p>
          <Tags values={tags} />
        </div>
        <button type="button" className="library-button detail-refresh" disabled={refreshing} onClick={refresh}>
          <RefreshCw size={14} aria-hidden="true" /> {refreshing ? "刷新中" : "刷新"}
        </button>
      </header>

      <PageMessages success={lines.success} error={lines.error} onDismissSuccess={lines.dismissSuccess} />

      {kind === "singer" && (
        <div className="library-tabs" role="tablist" onKeyDown={onTabListKeyDown}>
          {(["albums", "songs"] as const).map((next) => (
            <button
              key={next}
              type="button"
              role="tab"
              aria-selected={section === next}
              tabIndex={section === next ? 0 : -1}
              className={section === next ? "library-tab is-active" : "library-tab"}
              onClick={() => setSection(next)}
            >
              {next === "albums" ? "专辑" : "歌曲"}
            </button>
          ))}
        </div>
      )}
      <div className="library-list">{kind === "singer" && section === "albums" ? albumsPart : songsPart}</div>
      {songMenu.element}
    </section>
  );
}
