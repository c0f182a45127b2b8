import { memo, useRef, useState, type CSSProperties, type RefObject } from "react";
import { Captions, ListMusic, Pause, Play, SkipBack, SkipForward, Volume2 } from "lucide-react";
import { formatDuration } from "../client";
import { ChoiceMenu, IconButton, usePageVisible } from "../widgets";
import { isCloudSong, PLAY_MODES, playerStore, playModeLabel, shownDuration, usePlayerStore, type PlayerSong } from "../state";
import { seekAudio } from "./audio-element";
import { PlayModeIcon } from "./play-mode-icon";
import { useSongDownload } from "./use-song-download";
import { useSongFavorite } from "./use-song-favorite";
import { useTimedMessage } from "./use-timed-message";
import { useCloseOnOutsidePress } from "./use-close-on-outside-press";
import { useCloseOnEscape } from "./use-close-on-escape";

// What the player bar and the immersive player both show and do: transport,
// progress, the current song's favourite and download, and the desktop
// lyrics and queue buttons.

/** The numeric id of a cloud song (any source but "local"), else null. */
function cloudSongId(song: PlayerSong | null): number | null {
  return song && isCloudSong(song) && typeof song.id === "number" ? song.id : null;
}

/** The current song with its favourite, its download and a message that clears after `messageMs`. */
export function useCurrentSongActions(messageMs: number) {
  const song = usePlayerStore((s) => s.currentSong);
  const cloudId = cloudSongId(song);
  const favorite = useSongFavorite(cloudId);
  const [message, showMessage] = useTimedMessage(messageMs);
  const [downloadProgress, startDownload] = useSongDownload(showMessage);

  async function download() {
    if (!song || cloudId === null) return;
    await startDownload(song);
  }

  return { song, cloudId, favorite, message, downloadProgress, showMessage, download };
}

/** The queue panel and its button; while `active`, a press outside both closes the queue. */
export function useQueuePanel(active: boolean) {
  const queueOpen = usePlayerStore((s) => s.queueOpen);
  const toggleQueue = usePlayerStore((s) => s.toggleQueue);
  const panelRef = useRef<HTMLElement>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  useCloseOnOutsidePress(queueOpen && active, [panelRef, buttonRef], () => toggleQueue(false));
  return { queueOpen, panelRef, buttonRef };
}

/** The desktop lyrics and queue buttons that end both control rows. */
export function LyricsAndQueueButtons({ queueButtonRef }: { queueButtonRef: RefObject<HTMLButtonElement | null> }) {
  const queueOpen = usePlayerStore((s) => s.queueOpen);
  const desktopLyricsOpen = usePlayerStore((s) => s.desktopLyricsOpen);
  const toggleDesktopLyrics = usePlayerStore((s) => s.toggleDesktopLyrics);
  const toggleQueue = usePlayerStore((s) => s.toggleQueue);
  return (
    <>
      <IconButton label="桌面歌词" active={desktopLyricsOpen} onClick={() => toggleDesktopLyrics()}>
        <Captions size={18} aria-hidden="true" />
      </IconButton>
      <IconButton ref={queueButtonRef} label="播放队列" active={queueOpen} onClick={() => toggleQueue()}>
        <ListMusic size={18} aria-hidden="true" />
      </IconButton>
    </>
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
              aria-valuetext={`${Math.round(volume * 100)}%`}
              onChange={(event) => setVolume(Number(event.target.value))}
            />
            <span className="volume-value">{`${Math.round(volume * 100)}%`}</span>
          </div>
        )}
      </div>
    </div>
  );
}

/**
 * What of the position the progress row shows: its whole second. The time
 * text changes once a second and the fill moves with it; a position report
 * in between renders nothing, and nothing renders while the page is hidden.
 */
export function shownSecond(currentTime: number, visible: boolean): number {
  return visible ? Math.floor(currentTime) : -1;
}

/** Renders from its own reads only: the bar around it re-rendering does not touch it. */
export const ProgressRow = memo(function ProgressRow() {
  const visible = usePageVisible();
  usePlayerStore((s) => shownSecond(s.currentTime, visible));
  const duration = usePlayerStore((s) => s.duration);
  const recorded = usePlayerStore((s) => s.currentSong?.duration);
  // Read here, not subscribed: the line above renders when the shown part changes.
  const currentTime = playerStore.getState().currentTime;
  const max = Number.isFinite(duration) && duration > 0 ? duration : 0;
  const position = Math.min(currentTime, max);
  const filled = max > 0 ? Math.min(100, Math.max(0, (currentTime / max) * 100)) : 0;
  const total = formatDuration(shownDuration(recorded, duration));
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
        aria-valuetext={`${formatDuration(currentTime)} / ${total}`}
        style={{ "--progress": `${filled}%` } as CSSProperties}
        onChange={(event) => seekAudio(Number(event.target.value))}
      />
      <span className="player-time">{total}</span>
    </div>
  );
});
