import "../assets/search-edit.css";
import "../assets/library.css";
import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import {
  albumCover,
  describeError,
  playlistCover,
  singerAvatar,
  SongApi,
  type Album,
  type LyricMatch,
  type Playlist,
  type Singer,
  type Song,
} from "../client";
import {
  asCloudSongs,
  canEditLibrary,
  playerStore,
  useCachedImage,
  useCurrentSpaceId,
  useDetailStore,
  usePlaylistDetailStore,
  useSearchKeywordStore,
  useShellStore,
  useSpaceStore,
  type PageId,
} from "../state";
import { ImageWithPlaceholder, PageMessages, onTabListKeyDown } from "../widgets";
import { stripMarkup } from "./highlight";
import { HighlightedText } from "./highlighted-text";
import { playOffline, playsOffline, savedRecordOf } from "./offline-marks";
import { SongBatchBar } from "./song-batch-bar";
import { useSongMenu } from "./song-menu";
import { SongTable } from "./song-table";
import { useLibraryActions } from "./use-library-actions";
import { usePageMessages } from "./use-page-messages";
import { firstTabWithResults, resultCounts, useSearchResults, type SearchTab } from "./use-search-results";
import { useSongView } from "./use-song-view";

const TABS: { value: SearchTab; label: string; empty: string }[] = [
  { value: "songs", label: "歌曲", empty: "没有匹配的歌曲。" },
  { value: "singers", label: "歌手", empty: "没有匹配的歌手。" },
  { value: "albums", label: "专辑", empty: "没有匹配的专辑。" },
  { value: "lyrics", label: "歌词", empty: "没有匹配的歌词。" },
  { value: "playlists", label: "歌单", empty: "没有匹配的歌单。" },
];

function play(songs: Song[], index: number) {
  playerStore.getState().setQueueAndPlay(asCloudSongs(songs), index);
}

function Card({ path, fallback, kind, name, detail, onOpen }: { path: string; fallback: string; kind: "singer" | "album"; name: string; detail?: string; onOpen(): void }) {
  const address = useCachedImage(path) || fallback;
  return (
    <li>
      <button type="button" className={`library-card library-card-${kind}`} onClick={onOpen}>
        <ImageWithPlaceholder src={address} kind={kind} text={name} className="library-card-art" />
        <span className="library-card-name">{name}</span>
        {detail && <span className="library-card-detail">{detail}</span>}
      </button>
    </li>
  );
}

/** The lines shown under a lyric match: its non-empty context lines, else its snippet. */
export function matchLines(match: LyricMatch): { key: string; number?: number; text: string; matched: boolean }[] {
  const lines = (match.contexts ?? [])
    .map((line, position) => ({ line, number: line.lineNumber ?? position + 1 }))
    .filter(({ line }) => (line.text ?? "").trim() !== "");
  if (lines.length > 0) {
    return lines.map(({ line, number }, index) => ({
      key: `${number}-${index}`,
      number,
      text: line.text,
      matched: !!line.matched,
    }));
  }
  return [{ key: "snippet", text: stripMarkup(match.lyricSnippet), matched: false }];
}

function LyricEntry({ match, keyword, loading, onPlay }: { match: LyricMatch; keyword: string; loading: boolean; onPlay(): void }) {
  return (
    <li
      className="lyric-match"
      title="双击播放"
      tabIndex={0}
      onDoubleClick={onPlay}
      onKeyDown={(event) => {
        if (event.key === "Enter" && event.target === event.currentTarget) onPlay();
      }}
    >
      <div className="lyric-match-head">
        <strong>{match.title}</strong>
        <span>{match.singerName || "未知歌手"}</span>
        <span className="lyric-match-status">{loading ? "加载中" : "双击播放"}</span>
      </div>
      <ul className="lyric-lines">
        {matchLines(match).map((line) => (
          <li key={line.key} className={line.matched ? "is-matched" : undefined}>
            {line.number !== undefined && <span className="line-number">{line.number}</span>}
            <span>
              <HighlightedText text={line.text} keyword={keyword} />
            </span>
          </li>
        ))}
      </ul>
    </li>
  );
}

export interface SearchResultsPageProps {
  onPageChange?: (page: PageId) => void;
}

/** Results of the stored keyword in the current space, one kind at a time. */
export function SearchResultsPage({ onPageChange }: SearchResultsPageProps) {
  const navigate = onPageChange ?? useShellStore.getState().onPageChange;
  const keyword = useSearchKeywordStore((state) => state.keyword);
  const spaceId = useCurrentSpaceId();
  // The tab the user picked; until then the page follows the first tab with results.
  const [chosenTab, setChosenTab] = useState<SearchTab | null>(null);
  const [warning, setWarning] = useState("");
  const [loadingId, setLoadingId] = useState<number | null>(null);
  const loadingRef = useRef<number | null>(null);
  // Bumped on every change of keyword or space: a detail answer that arrives
  // afterwards belongs to a search nobody looks at any more and is dropped.
  const generation = useRef(0);
  const results = useSearchResults(spaceId, keyword);
  const counts = resultCounts(results);
  const tab = chosenTab ?? firstTabWithResults(counts);
  const lines = usePageMessages();
  const favoriteIds = useMemo(
    () => new Set((results.favorites.data?.list ?? []).map((song) => song.id)),
    [results.favorites.data],
  );
  const actions = useLibraryActions(favoriteIds, lines.messages);
  const songMenu = useSongMenu(lines.messages, actions, favoriteIds);
  const canEdit = canEditLibrary(useSpaceStore((s) => s.role));
  const foundSongs = useMemo(() => results.songs.data ?? [], [results.songs.data]);
  const view = useSongView("search-results", foundSongs);
  const queryClient = useQueryClient();

  useEffect(() => {
    generation.current += 1;
    loadingRef.current = null;
    setLoadingId(null);
    setWarning("");
    setChosenTab(null);
  }, [keyword, spaceId]);
  useEffect(() => setWarning(""), [tab]);

  // A match holds too little of its song to find the saved file: offline,
  // the saved song's record among what the reads hold plays, or nothing.
  function playMatchOffline(match: LyricMatch) {
    const known = savedRecordOf(queryClient, match.songId);
    playOffline([known ?? { id: match.songId, title: match.title, singerName: match.singerName }], 0);
  }

  async function playMatch(match: LyricMatch) {
    if (loadingRef.current !== null) return;
    const mine = generation.current;
    setWarning("");
    if (playsOffline()) return playMatchOffline(match);
    loadingRef.current = match.songId;
    setLoadingId(match.songId);
    try {
      const song = await SongApi.detail(match.songId);
      if (generation.current === mine) play([song], 0);
    } catch (failure) {
      if (generation.current === mine && playsOffline()) playMatchOffline(match);
      else if (generation.current === mine) {
        play([{ id: match.songId, title: match.title, singerName: match.singerName }], 0);
        setWarning(`已尝试直接播放，详情加载失败：${describeError(failure)}`);
      }
    } finally {
      if (generation.current === mine) {
        loadingRef.current = null;
        setLoadingId(null);
      }
    }
  }

  function openSinger(singer: Singer) {
    setWarning("");
    useDetailStore.getState().openSinger(singer);
    navigate("library-singer-detail");
  }
  function openAlbum(album: Album) {
    setWarning("");
    useDetailStore.getState().openAlbum(album);
    navigate("library-album-detail");
  }
  function openPlaylist(playlist: Playlist) {
    setWarning("");
    usePlaylistDetailStore.getState().openPlaylist(playlist.id);
    navigate("playlist-detail");
  }

  const read = results[tab];
  const empty = TABS.find((entry) => entry.value === tab)!.empty;
  let body: ReactNode = null;
  if (keyword) {
    if (read.isPending && read.fetchStatus !== "idle") body = <p className="library-status">加载中...</p>;
    else if (read.isError) body = <p className="library-status library-error-text">{describeError(read.error)}</p>;
    else if (tab === "songs") {
      const songs = foundSongs;
      body =
        songs.length === 0 ? (
          <p className="library-empty">{empty}</p>
        ) : (
          <>
            <SongTable
              songs={view.shown}
              sort={view.sort}
              selection={view.selection}
              onMenu={(index, event) => songMenu.open(view.shown, index, event)}
              favoriteIds={favoriteIds}
              rowTitle="双击播放"
              coverFallback
              onPlay={(index) => play(view.shown, index)}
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
    } else if (tab === "lyrics") {
      const matches = results.lyrics.data ?? [];
      body =
        matches.length === 0 ? (
          <p className="library-empty">{empty}</p>
        ) : (
          <ul className="lyric-matches">
            {matches.map((match, index) => (
              <LyricEntry
                key={`${match.songId}-${index}`}
                match={match}
                keyword={keyword}
                loading={loadingId === match.songId}
                onPlay={() => void playMatch(match)}
              />
            ))}
          </ul>
        );
    } else {
      const cards =
        tab === "singers"
          ? (results.singers.data ?? []).map((singer) => {
              const art = singerAvatar(singer);
              return <Card key={singer.id} kind="singer" path={art.path} fallback={art.fallback} name={singer.name} onOpen={() => openSinger(singer)} />;
            })
          : tab === "albums"
            ? (results.albums.data ?? []).map((album) => {
                const art = albumCover(album);
                return (
                  <Card key={album.id} kind="album" path={art.path} fallback={art.fallback} name={album.title} detail={album.singerName || "专辑"} onOpen={() => openAlbum(album)} />
                );
              })
            : (results.playlists.data ?? []).map((playlist) => (
                <Card
                  key={playlist.id}
                  kind="album"
                  path=""
                  fallback={playlistCover(playlist)}
                  name={playlist.name}
                  detail={`${playlist.songCount ?? 0} 首歌`}
                  onOpen={() => openPlaylist(playlist)}
                />
              ));
      body = cards.length === 0 ? <p className="library-empty">{empty}</p> : <ul className="library-grid">{cards}</ul>;
    }
  }

  return (
    <section className="library-page search-page">
      <header className="library-header">
        <h1>搜索结果</h1>
        {keyword && (
          <button
            type="button"
            className="library-button"
            disabled={read.isFetching}
            onClick={() => {
              setWarning("");
              void read.refetch();
            }}
          >
            {read.isFetching ? "刷新中" : "刷新"}
          </button>
        )}
      </header>
      <div className="library-toolbar">
        <div className="library-tabs" role="tablist" onKeyDown={onTabListKeyDown}>
          {TABS.map((entry) => (
            <button
              key={entry.value}
              type="button"
              role="tab"
              aria-selected={tab === entry.value}
              tabIndex={tab === entry.value ? 0 : -1}
              className={tab === entry.value ? "library-tab is-active" : "library-tab"}
              onClick={() => setChosenTab(entry.value)}
            >
              {entry.label}
              {keyword && counts[entry.value] !== undefined && (
                <span className="library-tab-count">{counts[entry.value]}</span>
              )}
            </button>
          ))}
        </div>
      </div>
      {warning && (
        <p className="search-warning" role="alert">
          {warning}
        </p>
      )}
      <PageMessages success={lines.success} error={lines.error} onDismissSuccess={lines.dismissSuccess} />
      <div className="library-list">{body}</div>
      {songMenu.element}
    </section>
  );
}
