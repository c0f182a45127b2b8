// What the desktop's media controls are told, and when: a plain function of
// the player's state, and the rule that decides whether a change is worth a
// message to the host (the host advances the position by itself while
// playing, so only jumps are reported).
import type { MediaControlsState } from "../host";
import { singerLabel, type PlayerSong } from "../state";

export interface MediaControlsInput {
  currentSong: PlayerSong | null;
  queueLength: number;
  playing: boolean;
  currentTime: number;
  duration: number;
}

/** A jump of the position against the expected one beyond this is a seek. */
export const SEEK_REPORT_SECONDS = 1.5;

function openableElsewhere(address: string | undefined): string {
  return address && /^(https?:\/\/|file:\/\/\/)/.test(address) ? address : "";
}

function finiteSeconds(value: number | undefined): number {
  return typeof value === "number" && Number.isFinite(value) && value > 0 ? value : 0;
}

export function mediaControlsState(input: MediaControlsInput): MediaControlsState {
  const song = input.currentSong;
  if (!song) {
    return {
      status: "stopped", track: "", title: "", artist: "", album: "", artUrl: "",
      length: 0, position: 0, canGoNext: false, canGoPrevious: false,
    };
  }
  const length = finiteSeconds(input.duration) || finiteSeconds(song.duration);
  return {
    status: input.playing ? "playing" : "paused",
    track: `${song.sourceType ?? "cloud"}:${song.id}`,
    title: song.title,
    artist: singerLabel(song),
    album: song.albumTitle || song.albumName || "",
    artUrl: openableElsewhere(song.fullCoverUrl) || openableElsewhere(song.coverUrl),
    length,
    position: Math.min(finiteSeconds(input.currentTime), length || Infinity),
    canGoNext: input.queueLength > 1,
    canGoPrevious: input.queueLength > 1,
  };
}

export interface ReportedState {
  state: MediaControlsState;
  /** When it was sent, in milliseconds. */
  at: number;
}

/** True when `next` differs from what the host was last told in more than the passing of time. */
export function needsReport(last: ReportedState | null, next: MediaControlsState, now: number): boolean {
  if (!last) return true;
  const { state } = last;
  for (const key of ["status", "track", "title", "artist", "album", "artUrl", "length", "canGoNext", "canGoPrevious"] as const) {
    if (state[key] !== next[key]) return true;
  }
  const elapsed = state.status === "playing" ? (now - last.at) / 1000 : 0;
  const expected = state.length > 0 ? Math.min(state.position + elapsed, state.length) : state.position + elapsed;
  return Math.abs(next.position - expected) > SEEK_REPORT_SECONDS;
}
