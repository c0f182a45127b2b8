import { useEffect, useRef, useState, type CSSProperties, type PointerEvent as ReactPointerEvent, type RefObject } from "react";
import { ChevronDown, Download, ListPlus, Maximize2, Minimize2, Minus, Sparkles, X } from "lucide-react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { PlaylistApi, queryKeys } from "../client";
import { isDesktop } from "../host";
import {
  minimizeWindow,
  quitApp,
  readFullscreen,
  resolveImmersiveStyle,
  setFullscreen,
  shouldStartDrag,
  startDragging,
  useAppearanceStore,
  useCurrentSpaceId,
  usePlayerStore,
  useSongCover,
  useThemeStore,
} from "../state";
import { ChoiceMenu, ImageWithPlaceholder, IconButton } from "../widgets";
import "../assets/immersive.css";
import { analyserFor } from "./audio-graph";
import { getAudioElement } from "./audio-element";
import { useCoverAccent } from "./use-cover-accent";
import { ImmersiveBackdrop } from "./immersive-backdrop";
import { isFrameTurn, RECORD_TURN } from "./immersive-frames";
import { ImmersiveLyrics } from "./immersive-lyrics";
import { StyleBackdrop } from "./style-backdrop";
import { LyricsAndQueueButtons, ProgressRow, TransportControls, useCurrentSongActions, useQueuePanel } from "./player-controls";
import { QueuePanel } from "./queue-panel";
import { useCloseOnOutsidePress } from "./use-close-on-outside-press";
import { useCloseOnEscape } from "./use-close-on-escape";
import { useReducedMotion } from "./use-reduced-motion";
import { FavoriteButton } from "./favorite-button";
import { EffectArea, VISUAL_EFFECTS, type VisualEffect } from "./visual-effects";
import { RecordGrooves } from "./record-grooves";

const MESSAGE_MS = 1800;

/** The full-window listening view, while it is open and a song is current. */
export function ImmersivePlayer() {
  const open = usePlayerStore((s) => s.immersiveOpen);
  const hasSong = usePlayerStore((s) => !!s.currentSong);
  if (!open || !hasSong) return null;
  return <ImmersiveOverlay />;
}

/** One turn of the record, ms. */
const TURN_MS = 14_000;
/** A longer gap between frames (a busy or hidden window) moves the record this far at most. */
const LONGEST_STEP_MS = 100;

/**
 * Turns the label while `turning`, on the record's frames (one in each
 * cycle of three or four, never the effect canvas's or the lyrics'), a
 * pixel and a half to two of its rim a step. Paused, it stays where it
 * stopped.
 */
function useRecordTurning(label: RefObject<HTMLDivElement | null>, turning: boolean) {
  const angle = useRef(0);
  useEffect(() => {
    const element = label.current;
    if (!turning || !element) return;
    let frame = 0;
    let last = -1;
    const tick = (time: number) => {
      frame = requestAnimationFrame(tick);
      // A hidden or minimised window shows nothing: the record waits.
      if (document.visibilityState !== "visible" || !isFrameTurn(time, RECORD_TURN)) return;
      if (last >= 0) angle.current = (angle.current + (Math.min(LONGEST_STEP_MS, time - last) / TURN_MS) * 360) % 360;
      last = time;
      element.style.transform = `rotate(${angle.current.toFixed(2)}deg)`;
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [label, turning]);
}

function Turntable({ cover, title, playing, still }: { cover: string; title: string; playing: boolean; still: boolean }) {
  const label = useRef<HTMLDivElement>(null);
  useRecordTurning(label, playing && !still);
  return (
    <div className={playing ? "turntable is-playing" : "turntable"} aria-hidden="true">
      <div className="turntable-plinth">
        <div className="turntable-record">
          <RecordGrooves />
          <div className="turntable-label" ref={label}>
            <ImageWithPlaceholder src={cover} kind="song" text={title} className="turntable-cover" />
          </div>
          <div className="turntable-spindle" />
        </div>
        <div className="turntable-arm">
          <span className="turntable-arm-base" />
          <span className="turntable-arm-rod" />
          <span className="turntable-arm-head" />
        </div>
      </div>
    </div>
  );
}

function PlaylistPicker({ songId, onAdded }: { songId: number; onAdded(): void }) {
  const spaceId = useCurrentSpaceId();
  const client = useQueryClient();
  const playlists = useQuery({
    queryKey: queryKeys.playlists("immersive-picker", spaceId),
    queryFn: () => PlaylistApi.list({ pageNum: 1, pageSize: 100 }),
  });

  async function add(playlistId: number) {
    try {
      await PlaylistApi.addSongs(playlistId, [songId]);
      void client.invalidateQueries({ queryKey: queryKeys.playlists() });
      onAdded();
    } catch {
      // a failure shows nothing
    }
  }

  let body;
  if (playlists.isPending) body = <p className="immersive-popover-text">加载中...</p>;
  else if (!playlists.data || playlists.data.length === 0) body = <p className="immersive-popover-text">暂无歌单</p>;
  else
    body = playlists.data.map((playlist) => (
      <button key={playlist.id} type="button" className="mode-option" onClick={() => void add(playlist.id)}>
        <span>{playlist.name}</span>
      </button>
    ));
  return <div className="player-popover immersive-playlists" role="menu" aria-label="加入歌单">{body}</div>;
}

type Popover = "" | "effects" | "playlists";

/** Marks the document while the overlay covers the window, so the app under it is not painted (immersive.css). */
function useCoveringApp() {
  useEffect(() => {
    const root = document.documentElement;
    root.setAttribute("data-immersive-open", "");
    return () => root.removeAttribute("data-immersive-open");
  }, []);
}

function ImmersiveOverlay() {
  const { song, cloudId, favorite, message, downloadProgress, showMessage, download } = useCurrentSongActions(MESSAGE_MS);
  const playing = usePlayerStore((s) => s.playing);
  const toggleImmersive = usePlayerStore((s) => s.toggleImmersive);
  const theme = useThemeStore((s) => s.theme);
  const source = useAppearanceStore((s) => s.immersiveStyleSource);
  const globalStyle = useAppearanceStore((s) => s.immersiveGlobalStyle);
  const reducedMotion = useReducedMotion();
  const style = resolveImmersiveStyle(source, globalStyle, theme);
  const cover = useSongCover(song);
  const accent = useCoverAccent(cover, source === "cover");
  const [effect, setEffect] = useState<VisualEffect>("none");
  const [popover, setPopover] = useState<Popover>("");
  const [fullscreen, setFullscreenState] = useState(false);
  const popoverRef = useRef<HTMLDivElement>(null);

  useCoveringApp();
  useCloseOnOutsidePress(popover !== "", [popoverRef], () => setPopover(""));
  const queue = useQueuePanel(true);

  useEffect(() => {
    let current = true;
    void readFullscreen().then((value) => {
      if (current) setFullscreenState(value);
    });
    return () => {
      current = false;
    };
  }, []);

  // Escape closes the topmost thing: an open popover before the overlay itself.
  useCloseOnEscape(popover !== "", () => setPopover(""));

  function onPointerDown(event: ReactPointerEvent<HTMLDivElement>) {
    if (isDesktop() && shouldStartDrag(event)) startDragging();
  }

  function chooseEffect(next: VisualEffect) {
    // Made inside the press, so the engine lets the audio context start.
    const element = getAudioElement();
    if (next === "spectrum" && element) analyserFor(element);
    setEffect(next);
    setPopover("");
  }

  const classes = ["immersive-player", `immersive-style-${style}`];
  if (reducedMotion) classes.push("immersive-reduced-motion");
  const accentVars = {
    "--cover-accent": accent.accent,
    "--cover-accent-soft": accent.accentSoft,
    "--cover-accent-glow": accent.accentGlow,
  } as CSSProperties;

  return (
    <div className={classes.join(" ")} style={accentVars} role="dialog" aria-label="沉浸播放页" onPointerDown={onPointerDown}>
      {style === "cover" ? <ImmersiveBackdrop cover={cover} /> : <StyleBackdrop style={style} />}
      <header className="immersive-top">
        <IconButton className="immersive-button" label="收起沉浸页" onClick={() => toggleImmersive(false)}>
          <ChevronDown size={20} aria-hidden="true" />
        </IconButton>
        {isDesktop() && (
          <div className="immersive-window-controls">
            <IconButton className="immersive-button" label="最小化" onClick={minimizeWindow}>
              <Minus size={16} aria-hidden="true" />
            </IconButton>
            <IconButton
              className="immersive-button"
              label={fullscreen ? "退出全屏" : "全屏"}
              onClick={() => void setFullscreen(!fullscreen).then(setFullscreenState)}
            >
              {fullscreen ? <Minimize2 size={16} aria-hidden="true" /> : <Maximize2 size={16} aria-hidden="true" />}
            </IconButton>
            <IconButton className="immersive-button is-close" label="关闭" onClick={() => void quitApp()}>
              <X size={16} aria-hidden="true" />
            </IconButton>
          </div>
        )}
      </header>

      <div className="immersive-stage">
        <div className="immersive-main">
          <Turntable cover={cover} title={song?.title ?? ""} playing={playing} still={reducedMotion} />
          <ImmersiveLyrics />
        </div>
        <EffectArea effect={effect} />
      </div>

      <div className={popover ? "immersive-dock is-pinned" : "immersive-dock"}>
        <div className="immersive-controls player-bar">
          <div className="immersive-controls-left">
            {cloudId !== null && (
              <FavoriteButton favorite={favorite} />
            )}
            {/* Only the button and its list count as inside: "收藏" and "下载" beside them close it. */}
            <div className="popover-anchor" ref={popover === "playlists" ? popoverRef : undefined}>
              <IconButton
                label="加入歌单"
                disabled={cloudId === null}
                aria-expanded={popover === "playlists"}
                onClick={() => setPopover((open) => (open === "playlists" ? "" : "playlists"))}
              >
                <ListPlus size={18} aria-hidden="true" />
              </IconButton>
              {popover === "playlists" && cloudId !== null && (
                <PlaylistPicker
                  songId={cloudId}
                  onAdded={() => {
                    setPopover("");
                    showMessage("已加入歌单");
                  }}
                />
              )}
            </div>
            <IconButton label="下载" disabled={cloudId === null} onClick={() => void download()}>
              <Download size={18} aria-hidden="true" />
            </IconButton>
            {(message || downloadProgress) && (
              <span className="immersive-message" role="status">
                {message || downloadProgress}
              </span>
            )}
          </div>
          <div className="player-centre">
            <TransportControls />
            <ProgressRow />
          </div>
          <div className="immersive-controls-right">
            <div className="popover-anchor" ref={popover === "effects" ? popoverRef : undefined}>
              <IconButton
                label="视觉效果"
                active={effect !== "none"}
                aria-expanded={popover === "effects"}
                onClick={() => setPopover((open) => (open === "effects" ? "" : "effects"))}
              >
                <Sparkles size={18} aria-hidden="true" />
              </IconButton>
              {popover === "effects" && (
                <ChoiceMenu
                  label="视觉效果"
                  className="player-popover effect-popover"
                  options={VISUAL_EFFECTS}
                  value={effect}
                  onChoose={chooseEffect}
                />
              )}
            </div>
            <LyricsAndQueueButtons queueButtonRef={queue.buttonRef} />
          </div>
        </div>
      </div>

      {queue.queueOpen && <QueuePanel ref={queue.panelRef} />}
    </div>
  );
}
