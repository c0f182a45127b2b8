import { Download } from "lucide-react";
import { isDesktop } from "../host";
import { ImageWithPlaceholder, IconButton } from "../widgets";
import { useDetailStore, usePlayerStore, useShellStore, useSongCover, type PageId } from "../state";
import "../assets/playback.css";
import { useAudioOutput } from "./audio-output";
import { usePlaybackFailure } from "./playback-failure";
import { useCloudLyric } from "./cloud-lyric";
import { DesktopLyricsBridge } from "./desktop-lyrics-bridge";
import { ImmersivePlayer } from "./immersive-player";
import { useLocalEnrichment } from "./local-enrichment";
import { LyricsPreview } from "./lyrics-preview";
import { NowPlayingAnnouncer } from "./now-playing-announcer";
import { useMediaSession } from "./media-session";
import { LyricsAndQueueButtons, ProgressRow, TransportControls, useCurrentSongActions, useQueuePanel } from "./player-controls";
import { QueuePanel } from "./queue-panel";
import { usePlayerShortcuts } from "./use-player-shortcuts";
import { FavoriteButton } from "./favorite-button";
import { EffectsMenu } from "./effects-menu";
import { useSoundEffects } from "./sound-effects";

const MESSAGE_MS = 2200;

export interface PlayerBarProps {
  onPageChange?: (page: PageId) => void;
}

/** The bar at the bottom of the main window: now playing, transport, progress and extras. */
export function PlayerBar({ onPageChange }: PlayerBarProps) {
  const audioOutputs = useAudioOutput();
  useCloudLyric();
  useLocalEnrichment();
  useMediaSession();
  usePlayerShortcuts();
  useSoundEffects();

  const immersiveOpen = usePlayerStore((s) => s.immersiveOpen);
  const desktopLyricsOpen = usePlayerStore((s) => s.desktopLyricsOpen);
  const toggleImmersive = usePlayerStore((s) => s.toggleImmersive);
  const { song, cloudId, favorite, message, downloadProgress, download } = useCurrentSongActions(MESSAGE_MS);
  const failure = usePlaybackFailure();
  const cover = useSongCover(song);
  const queue = useQueuePanel(!immersiveOpen);

  function openSinger() {
    if (!song?.singerId || !song.singerName) return;
    useDetailStore.getState().openSinger({ id: song.singerId, name: song.singerName });
    (onPageChange ?? useShellStore.getState().onPageChange)("library-singer-detail");
  }

  let meta;
  if (message || downloadProgress) {
    meta = (
      <span className="player-meta player-message" role="status">
        {message || downloadProgress}
      </span>
    );
  } else if (failure) {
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

  // The announcement sits beside the bar, so the bar's own texts stay the only ones in it.
  return (
    <>
      <NowPlayingAnnouncer />
      <footer className="player-bar">
        <span ref={audioOutputs} className="player-outputs" hidden />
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
          <EffectsMenu />
          <LyricsAndQueueButtons queueButtonRef={queue.buttonRef} />
        </div>

        {queue.queueOpen && !immersiveOpen && <QueuePanel ref={queue.panelRef} />}
        {desktopLyricsOpen && !isDesktop() && <LyricsPreview />}
        <DesktopLyricsBridge />
        <ImmersivePlayer />
      </footer>
    </>
  );
}
