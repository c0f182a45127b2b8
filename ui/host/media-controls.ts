// The desktop's media controls (media keys, the shell's player applet): the
// page tells the host what plays, the host sends back what the user asked.
import { invoke } from "./invoke";
import { listen, type UnlistenFn } from "./window";

export interface MediaControlsState {
  status: "playing" | "paused" | "stopped";
  /** Names the song; "" when nothing is current. */
  track: string;
  title: string;
  artist: string;
  album: string;
  /** An http(s) or file address other programs can open, else "". */
  artUrl: string;
  /** Seconds; 0 when unknown. */
  length: number;
  position: number;
  canGoNext: boolean;
  canGoPrevious: boolean;
}

export type MediaControlAction = "play" | "pause" | "play-pause" | "next" | "previous" | "seek" | "set-position";

export interface MediaControlRequest {
  action: MediaControlAction;
  /** Seek: seconds relative to the position; set-position: the new position. */
  seconds?: number;
}

export function updateMediaControls(state: MediaControlsState): Promise<null> {
  return invoke("update_media_controls", { state });
}

export function onMediaControl(handler: (request: MediaControlRequest) => void): UnlistenFn {
  return listen<MediaControlRequest>("media-control", (event) => handler(event.payload));
}
