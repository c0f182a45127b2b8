import "../assets/settings.css";
import { useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { Maximize2, Pause, Pencil, Play, RefreshCw } from "lucide-react";
import { describeError, playlistCover, useSessionStore, type Playlist, type Song } from "../client";
import {
  asCloudSongs,
  playerStore,
  useCachedImage,
  usePlayerStore,
  usePlaylistDetailStore,
  useSongCover,
  useSpaceStore,
  type PageId,
  type PlayerSong,
  type RecentPlay,
} from "../state";
import { ImageWithPlaceholder, PageMessages, onTabListKeyDown } from "../widgets";
import { ProfileDialog } from "./profile-dialog";
import { avatarImagePath } from "./user-api";
import {
  avatarLetter,
  displayName,
  figureText,
  playTimeText,
  progressPercent,
  usageWidth,
  visibleRecentPlays,
} from "./user-center-rules";
import { useUserCenterData } from "./use-user-center";

export const MY_MUSIC_TAB_KEY = "music.myMusic.activeTab";
export const MY_MUSIC_TAB_EVENT = "music-my-music-tab";

export interface UserCenterPageProps {
  onPageChange(page: PageId): void;
}

type CenterTab = "overview" | "listening" | "favorites" | "playlists";

const TABS: readonly { value: CenterTab; label: string }[] = [
  { value: "overview", label: "概览" },
  { value: "listening", label: "听歌" },
  { value: "favorites", label: "收藏" },
  { value: "playlists", label: "歌单" },
];

/** The signed-in user's own page: profile, space figures, playing song, recent plays and previews. */
export function UserCenterPage({ onPageChange }: UserCenterPageProps) {
  const client = useQueryClient();
  const phone = useSessionStore((state) => state.phone);
  const storeSpaceName = useSpaceStore((state) => state.currentSpaceName);
  const { spaceId, profile, me, favorites, playlists, stats } = useUserCenterData();
  const [tab, setTab] = useState<CenterTab>("overview");
  const [error, setError] = useState("");
  const [message, setMessage] = useState("");
  const [editing, setEditing] = useState(false);
  const [avatarBust, setAvatarBust] = useState(0);

  const name = displayName(profile.data, phone);
  const avatarUrl = profile.data?.avatarUrl ?? "";
  const avatarSrc = useCachedImage(avatarUrl ? avatarImagePath(avatarUrl, avatarBust) : null);
  const spaceName = me.data?.spaceName || storeSpaceName || "-";
  const queries = [profile, me, stats, favorites, playlists];
  const loadError = queries.find((query) => query.error)?.error;
  const errorLine = loadError ? describeError(loadError) : error;
  const refreshing = queries.some((query) => query.isFetching);

  function refresh() {
    setError("");
    setMessage("");
    for (const query of [profile, me, favorites, playlists]) void query.refetch();
    if (spaceId > 0) void stats.refetch();
  }

  function openMyMusic(target: "favorites" | "playlists") {
    localStorage.setItem(MY_MUSIC_TAB_KEY, target);
    window.dispatchEvent(new CustomEvent(MY_MUSIC_TAB_EVENT, { detail: target }));
    onPageChange("my-music");
  }

  function openPlaylist(playlist: Playlist) {
    usePlaylistDetailStore.getState().openPlaylist(playlist.id);
    onPageChange("playlist-detail");
  }

  const favoriteList = favorites.data?.list ?? [];
  const playlistList = Array.isArray(playlists.data) ? playlists.data : [];

  return (
    <div className="user-center">
      <header className="user-center-head">
        <span className="user-center-avatar" role="img" aria-label={`${name}的头像`}>
          <span>{avatarLetter(name)}</span>
          {avatarSrc && <img src={avatarSrc} alt="" />}
        </span>
        <div className="user-center-title">
          <div className="user-center-name-row">
            <h1 className="user-center-name">{name}</h1>
            <button
              type="button"
              className="icon-button"
              title="修改个人信息"
              aria-label="修改个人信息"
              onClick={() => {
                setError("");
                setMessage("");
                setEditing(true);
              }}
            >
              <Pencil size={15} aria-hidden="true" />
            </button>
          </div>
          <span className="badge">{spaceName}</span>
        </div>
        <button type="button" className="button secondary" disabled={refreshing} onClick={refresh}>
          <RefreshCw size={15} className={refreshing ? "spin" : undefined} aria-hidden="true" />
          {refreshing ? "刷新中" : "刷新"}
        </button>
      </header>
      <PageMessages error={errorLine} success={message} />

      <div className="settings-subtabs" role="tablist" onKeyDown={onTabListKeyDown} aria-label="用户中心内容">
        {TABS.map((item) => (
          <button
            key={item.value}
            type="button"
            role="tab"
            aria-selected={tab === item.value}
            tabIndex={tab === item.value ? 0 : -1}
            className={`settings-subtab${tab === item.value ? " is-active" : ""}`}
            onClick={() => setTab(item.value)}
          >
            {item.label}
          </button>
        ))}
      </div>

      {tab === "overview" && (
        <Overview
          data={{ profile, me, favorites, playlists, stats }}
          storeSpaceName={storeSpaceName}
          onOpenSpaces={() => onPageChange("spaces")}
        />
      )}
      {tab === "listening" && <Listening spaceId={spaceId} />}
      {tab === "favorites" && (
        <section className="settings-card">
          <CardHead title="最近收藏" note="这里只展示预览，批量播放和管理仍在“我的音乐”。">
            <button type="button" className="button secondary" onClick={() => openMyMusic("favorites")}>
              查看全部
            </button>
          </CardHead>
          {favorites.isPending ? (
            <p className="settings-row-note">加载收藏中...</p>
          ) : favoriteList.length === 0 ? (
            <p className="settings-row-note">当前空间还没有收藏歌曲。</p>
          ) : (
            <ul className="user-center-songs">
              {favoriteList.map((song, index) => (
                <SongRow key={song.id} song={{ ...song, sourceType: "cloud" }} onPlay={() => playSongs(favoriteList, index)} />
              ))}
            </ul>
          )}
        </section>
      )}
      {tab === "playlists" && (
        <section className="settings-card">
          <CardHead title="我的歌单" note="常用歌单可以从这里快速进入，复杂管理继续放在“我的音乐”。">
            <button type="button" className="button secondary" onClick={() => openMyMusic("playlists")}>
              管理歌单
            </button>
          </CardHead>
          {playlists.isPending ? (
            <p className="settings-row-note">加载歌单中...</p>
          ) : playlistList.length === 0 ? (
            <p className="settings-row-note">当前空间还没有歌单。</p>
          ) : (
            <div className="user-center-playlists">
              {playlistList.map((playlist) => (
                <button key={playlist.id} type="button" className="user-center-playlist" onClick={() => openPlaylist(playlist)}>
                  <ImageWithPlaceholder src={playlistCover(playlist)} kind="album" text={playlist.name} />
                  <span className="user-center-song-title">{playlist.name}</span>
                  <span className="settings-row-note">{playlist.songCount ?? 0} 首歌曲</span>
                </button>
              ))}
            </div>
          )}
        </section>
      )}

      {editing && (
        <ProfileDialog
          profile={profile.data}
          name={name}
          avatarSrc={avatarSrc}
          onDismiss={() => setEditing(false)}
          onSaved={(text) => {
            setError("");
            setMessage(text);
          }}
          onAvatarUploaded={(text) => {
            setAvatarBust(Date.now());
            setError("");
            setMessage(text);
          }}
          onStale={() => {
            void client.invalidateQueries({ queryKey: ["user-profile"] });
            void client.invalidateQueries({ queryKey: ["user-me"] });
          }}
        />
      )}
    </div>
  );
}

function playSongs(songs: Song[], index: number) {
  playerStore.getState().setQueueAndPlay(asCloudSongs(songs), index);
}

function CardHead({ title, note, children }: { title: string; note: string; children?: React.ReactNode }) {
  return (
    <div className="settings-card-head">
      <div>
        <h3 className="settings-card-title">{title}</h3>
        <p className="settings-row-note">{note}</p>
      </div>
      {children}
    </div>
  );
}

function SongCover({ song }: { song: PlayerSong }) {
  const cover = useSongCover(song);
  return <ImageWithPlaceholder src={cover} kind="song" text={song.title} className="user-center-cover" />;
}

function songLine(song: PlayerSong): string {
  const singer = song.singerName?.trim() || "未知歌手";
  const album = song.albumTitle?.trim() || song.albumName?.trim() || "";
  return album ? `${singer} · ${album}` : singer;
}

function SongRow({ song, time, onPlay }: { song: PlayerSong; time?: string; onPlay(): void }) {
  return (
    <li>
      <button type="button" className="user-center-song" onClick={onPlay}>
        <SongCover song={song} />
        <span className="user-center-song-text">
          <span className="user-center-song-title">{song.title}</span>
          <span className="settings-row-note">{songLine(song)}</span>
        </span>
        {time && <span className="settings-row-note">{time}</span>}
      </button>
    </li>
  );
}

function playRecent(entry: RecentPlay) {
  playerStore.getState().setQueueAndPlay([entry.song], 0);
}

function Listening({ spaceId }: { spaceId: number }) {
  const recent = usePlayerStore((state) => state.recentSongs);
  const entries = visibleRecentPlays(recent, spaceId);
  return (
    <section className="settings-card">
      <CardHead title="最近播放" note="按播放时间保存在本机，切换空间时只展示当前空间可用的云端歌曲。" />
      {entries.length === 0 ? (
        <p className="settings-row-note">还没有最近播放记录，去放一首歌试试。</p>
      ) : (
        <ul className="user-center-songs">
          {entries.map((entry) => (
            <SongRow
              key={`${entry.song.sourceType ?? "cloud"}:${entry.song.id}:${entry.spaceId}`}
              song={entry.song}
              time={playTimeText(entry.playedAt)}
              onPlay={() => playRecent(entry)}
            />
          ))}
        </ul>
      )}
    </section>
  );
}

type Data = Omit<ReturnType<typeof useUserCenterData>, "spaceId">;

function Overview({ data, storeSpaceName, onOpenSpaces }: { data: Data; storeSpaceName: string; onOpenSpaces(): void }) {
  const { me, favorites, playlists, stats } = data;
  const s = stats.data;
  const m = me.data;
  const statsLoading = stats.isLoading;
  const favoriteCount = s?.favoriteCount ?? favorites.data?.total ?? favorites.data?.list.length;
  const playlistCount = s?.playlistCount ?? (Array.isArray(playlists.data) ? playlists.data.length : undefined);
  const spaceName = s?.spaceName || m?.spaceName || storeSpaceName || "";
  const usage = s?.usagePercent ?? m?.usagePercent ?? 0;
  const used = s?.storageUsedFormatted || m?.storageUsedFormatted || "-";
  const limit = s?.storageLimitFormatted || m?.storageLimitFormatted || "-";
  const overQuota = s?.overQuota ?? m?.overQuota ?? false;

  const figures: [string, string][] = [
    ["收藏歌曲", figureText(favoriteCount, "首", statsLoading || (!s && favorites.isLoading))],
    ["我的歌单", figureText(playlistCount, "个", statsLoading || (!s && playlists.isLoading))],
    ["空间歌曲", figureText(s?.songCount, "首", statsLoading)],
    ["空间专辑", figureText(s?.albumCount, "张", statsLoading)],
    ["当前空间", statsLoading || (!s && me.isLoading) ? "加载中" : spaceName || "-"],
  ];

  return (
    <div className="user-center-overview">
      <div className="user-center-figures">
        {figures.map(([label, value]) => (
          <div key={label} className="user-center-figure">
            <span className="settings-row-note">{label}</span>
            <strong>{value}</strong>
          </div>
        ))}
      </div>
      <div className="user-center-cards">
        <section className="settings-card">
          <CardHead title="空间容量" note={spaceName ? `当前空间：${spaceName}` : "当前空间容量概览"}>
            <button type="button" className="button secondary" onClick={onOpenSpaces}>
              管理空间
            </button>
          </CardHead>
          <div className="user-center-bar" aria-hidden="true">
            <span className={overQuota ? "is-over" : undefined} style={{ width: `${usageWidth(usage)}%` }} />
          </div>
          <p className="user-center-usage">
            <span>
              {used} / {limit}
            </span>
            <span>{Math.round(Number(usage) || 0)}%</span>
          </p>
          {overQuota && <p className="settings-error">当前空间已超出容量，请清理空间或联系管理员调整容量。</p>}
        </section>
        <NowPlaying />
        <RecentCard />
      </div>
    </div>
  );
}

function NowPlaying() {
  const song = usePlayerStore((state) => state.currentSong);
  const playing = usePlayerStore((state) => state.playing);
  const currentTime = usePlayerStore((state) => state.currentTime);
  const duration = usePlayerStore((state) => state.duration);
  const cover = useSongCover(song);
  if (!song) {
    return (
      <section className="settings-card">
        <CardHead title="正在播放" note="还没有选择歌曲" />
        <p className="settings-row-note">去云端音乐库或我的音乐选择一首歌开始播放。</p>
      </section>
    );
  }
  return (
    <section className="settings-card">
      <CardHead title="正在播放" note="从这里快速回到当前音乐" />
      <div className="user-center-song is-static">
        <ImageWithPlaceholder src={cover} kind="song" text={song.title} className="user-center-cover" />
        <span className="user-center-song-text">
          <span className="user-center-song-title">{song.title}</span>
          <span className="settings-row-note">{song.singerName?.trim() || "未知歌手"}</span>
        </span>
      </div>
      <div className="user-center-bar" aria-hidden="true">
        <span style={{ width: `${progressPercent(currentTime, duration)}%` }} />
      </div>
      <div className="settings-actions">
        <button type="button" className="button primary" onClick={() => playerStore.getState().togglePlaying()}>
          {playing ? <Pause size={15} aria-hidden="true" /> : <Play size={15} aria-hidden="true" />}
          {playing ? "暂停" : "播放"}
        </button>
        <button type="button" className="button secondary" onClick={() => playerStore.getState().toggleImmersive(true)}>
          <Maximize2 size={15} aria-hidden="true" />
          打开沉浸页
        </button>
      </div>
    </section>
  );
}

function RecentCard() {
  const recent = usePlayerStore((state) => state.recentSongs);
  const spaceId = useSpaceStore((state) => state.currentSpaceId);
  const entries = visibleRecentPlays(recent, spaceId, 3);
  return (
    <section className="settings-card">
      <CardHead title="最近听过" note={entries.length ? "留住刚刚路过耳朵的歌" : "播放后会在这里留下足迹"} />
      {entries.length === 0 ? (
        <p className="settings-row-note">最近播放会自动记录在本机，不额外打扰你。</p>
      ) : (
        <ul className="user-center-songs">
          {entries.map((entry) => (
            <li key={`${entry.song.sourceType ?? "cloud"}:${entry.song.id}:${entry.spaceId}`}>
              <button type="button" className="user-center-song" onClick={() => playRecent(entry)}>
                <SongCover song={entry.song} />
                <span className="user-center-song-text">
                  <span className="user-center-song-title">{entry.song.title}</span>
                  <span className="settings-row-note">{entry.song.singerName?.trim() || "未知歌手"}</span>
                </span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
