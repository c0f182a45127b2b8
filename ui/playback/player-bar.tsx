import { useRef, useState, type CSSProperties } from "react";
import { Captions, Download, ListMusic, Pause, Play, SkipBack, SkipForward, Volume2 } from "lucide-react";
import { formatDuration } from "../client";
import { isDesktop } from "../host";
import { ChoiceMenu, ImageWithPlaceholder, IconButton } from "../widgets";
import { useDetailStore } from "../shell/navigation-stores";
import type { PageId } from "../shell/pages";
import { useShellStore } from "../shell/shell-store";
import "../assets/playback.css";
import { seekAudio } from "./audio-element";
import { useAudioOutput } from "./audio-output";
import { usePlaybackFailure } from "./playback-failure";
import { useCloudLyric } from "./cloud-lyric";
import { DesktopLyricsBridge } from "./desktop-lyrics-bridge";
import { ImmersivePlayer } from "./immersive-player";
import { useLocalEnrichment } from "./local-enrichment";
import { LyricsPreview } from "./lyrics-preview";
import { useMediaSession } from "./media-session";
import { PLAY_MODES, playModeLabel } from "./play-mode";
import { PlayModeIcon } from "./play-mode-icon";
import { isCloudSong, type PlayerSong } from "./player-song";
import { playerStore, usePlayerStore } from "./player-store";
import { QueuePanel } from "./queue-panel";
import { useSongCover } from "./song-cover";
import { downloadForPlayer } from "./use-song-download";
import { usePlayerShortcuts } from "./use-player-shortcuts";
import { FavoriteButton } from "./favorite-button";
import { useSongFavorite } from "./use-song-favorite";
import { useTimedMessage } from "./use-timed-message";
import { useCloseOnOutsidePress } from "./use-close-on-outside-press";
import { useCloseOnEscape } from "./use-close-on-escape";

const MESSAGE_MS = 2200;

export interface PlayerBarProps {
  onPageChange?: (page: PageId) => void;
}

/** The numeric id of a cloud song (any source but "local"), else null. */
function cloudSongId(song: PlayerSong | null): number | null {
  return song && isCloudSong(song) && typeof song.id === "number" ? song.id : null;
}

/** The bar at the bottom of the main window: now playing, transport, progress and extras. */
export function PlayerBar({ onPageChange }: PlayerBarProps) {
  const audioRef = useAudioOutput();
  useCloudLyric();
  useLocalEnrichment();
  useMediaSession();
  usePlayerShortcuts();

  const song = usePlayerStore((s) => s.currentSong);
  const queueOpen = usePlayerStore((s) => s.queueOpen);
  const immersiveOpen = usePlayerStore((s) => s.immersiveOpen);
  const desktopLyricsOpen = usePlayerStore((s) => s.desktopLyricsOpen);
  const toggleImmersive = usePlayerStore((s) => s.toggleImmersive);
  const toggleDesktopLyrics = usePlayerStore((s) => s.toggleDesktopLyrics);
  const toggleQueue = usePlayerStore((s) => s.toggleQueue);
  const [message, showMessage] = useTimedMessage(MESSAGE_MS);
  const failure = usePlaybackFailure();
  const cover = useSongCover(song);
  const cloudId = cloudSongId(song);
  const favorite = useSongFavorite(cloudId);
  const queuePanelRef = useRef<HTMLElement>(null);
  const queueButtonRef = useRef<HTMLButtonElement>(null);

  useCloseOnOutsidePress(queueOpen && !immersiveOpen, [queuePanelRef, queueButtonRef], () => toggleQueue(false));

  function openSinger() {
    if (!song?.singerId || !song.singerName) return;
    useDetailStore.getState().openSinger({ id: song.singerId, name: song.singerName });
    (onPageChange ?? useShellStore.getState().onPageChange)("library-singer-detail");
  }

  async function download() {
    if (!song || cloudId === null) return;
    showMessage(await downloadForPlayer(song));
  }

  let meta;
  if (message) meta = <span className="player-meta player-message">{message}</span>;
  else if (failure) {
    meta = (
      <span className="player-meta player-message" role="alert">
        {failure}
      </span>
    );
  } else if (song?.singerId && song.singerName) {
    meta = (
      <button type="button" className="player-meta link-button" onClick={openSinger}>
        {song.singerName}
      </button>
    );
  } else {
    meta = <span className="player-meta">{song ? song.singerName || "未知歌手" : "从云端或本地音乐库选择一首歌"}</span>;
  }

  return (
    <footer className="player-bar">
      <audio ref={audioRef} preload="auto" crossOrigin="anonymous" className="player-audio" />
      <div className="player-now">
        <IconButton className="player-cover" label="打开沉浸播放页" disabled={!song} onClick={() => toggleImmersive(true)}>
          {song ? <ImageWithPlaceholder src={cover} kind="song" text={song.title} /> : <span>-</span>}
        </IconButton>
        <div className="player-text">
          <span className="player-title">{song?.title || "未选择歌曲"}</span>
          {meta}
        </div>
      </div>

      <div className="player-centre">
        <TransportControls />
        <ProgressRow />
      </div>

      <div className="player-extras">
        {cloudId !== null && (
          <>
            <FavoriteButton favorite={favorite} />
            <IconButton label="下载" onClick={() => void download()}>
              <Download size={18} aria-hidden="true" />
            </IconButton>
          </>
        )}
        <IconButton label="桌面歌词" active={desktopLyricsOpen} onClick={() => toggleDesktopLyrics()}>
          <Captions size={18} aria-hidden="true" />
        </IconButton>
        <IconButton ref={queueButtonRef} label="播放队列" active={queueOpen} onClick={() => toggleQueue()}>
          <ListMusic size={18} aria-hidden="true" />
        </IconButton>
      </div>

      {queueOpen && !immersiveOpen && <QueuePanel ref={queuePanelRef} />}
      {desktopLyricsOpen && !isDesktop() && <LyricsPreview />}
      <DesktopLyricsBridge />
      <ImmersivePlayer />
    </footer>
  );
}

export function TransportControls() {
  const hasSong = usePlayerStore((s) => !!s.currentSong);
  const queueEmpty = usePlayerStore((s) => s.queue.length === 0);
  const playing = usePlayerStore((s) => s.playing);
  const playMode = usePlayerStore((s) => s.playMode);
  const volume = usePlayerStore((s) => s.volume);
  const { playPrev, playNext, togglePlaying, setPlayMode, setVolume } = playerStore.getState();
  const [modeOpen, setModeOpen] = useState(false);
  const [volumeOpen, setVolumeOpen] = useState(false);
  const modeRef = useRef<HTMLDivElement>(null);
  const volumeRef = useRef<HTMLDivElement>(null);
  useCloseOnOutsidePress(modeOpen, [modeRef], () => setModeOpen(false));
  useCloseOnOutsidePress(volumeOpen, [volumeRef], () => setVolumeOpen(false));
  useCloseOnEscape(modeOpen, () => setModeOpen(false));
  useCloseOnEscape(volumeOpen, () => setVolumeOpen(false));

  return (
    <div className="player-transport">
      <div className="popover-anchor" ref={modeRef}>
        <IconButton label={playModeLabel(playMode)} aria-expanded={modeOpen} onClick={() => setModeOpen((open) => !open)}>
          <PlayModeIcon mode={playMode} />
        </IconButton>
        {modeOpen && (
          <ChoiceMenu
            label="播放模式"
            className="player-popover mode-popover"
            options={PLAY_MODES}
            value={playMode}
            decoration={(mode) => <PlayModeIcon mode={mode} size={16} />}
            onChoose={(mode) => {
              setPlayMode(mode);
              setModeOpen(false);
            }}
          />
        )}
      </div>
      <IconButton label="上一曲" disabled={queueEmpty} onClick={playPrev}>
        <SkipBack size={18} aria-hidden="true" />
      </IconButton>
      <IconButton className="play-button" label="播放/暂停" disabled={!hasSong} onClick={togglePlaying}>
        {playing ? <Pause size={20} aria-hidden="true" /> : <Play size={20} aria-hidden="true" />}
      </IconButton>
      <IconButton label="下一曲" disabled={queueEmpty} onClick={playNext}>
        <SkipForward size={18} aria-hidden="true" />
      </IconButton>
      <div className="popover-anchor" ref={volumeRef}>
        <IconButton label="音量" aria-expanded={volumeOpen} onClick={() => setVolumeOpen((open) => !open)}>
          <Volume2 size={18} aria-hidden="true" />
        </IconButton>
        {volumeOpen && (
          <div className="player-popover volume-popover">
            <input
              type="range"
              min={0}
              max={1}
              step={0.01}
              value={volume}
              aria-label="音量"
              onChange={(event) => setVolume(Number(event.target.value))}
            />
            <span className="volume-value">{`${Math.round(volume * 100)}%`}</span>
          </div>
        )}
      </div>
    </div>
  );
}

export function ProgressRow() {
  const currentTime = usePlayerStore((s) => s.currentTime);
  const duration = usePlayerStore((s) => s.duration);
  const max = Number.isFinite(duration) && duration > 0 ? duration : 0;
  const position = Math.min(currentTime, max);
  const filled = max > 0 ? Math.min(100, Math.max(0, (currentTime / max) * 100)) : 0;
  return (
    <div className="player-progress">
      <span className="player-time">{formatDuration(currentTime)}</span>
      <input
        type="range"
        className="progress-slider"
        min={0}
        max={max}
        step={0.1}
        value={position}
        aria-label="播放进度"
        style={{ "--progress": `${filled}%` } as CSSProperties}
        onChange={(event) => seekAudio(Number(event.target.value))}
      />
      <span className="player-time">{formatDuration(duration)}</span>
    </div>
  );
}
