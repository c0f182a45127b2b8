/**
 * The desktop web view sets its media stack up the first time an element
 * loads something, and that holds the page for a couple of hundred
 * milliseconds. A window that starts with nothing to restore would pay it
 * on the user's first play; instead, right after the player first shows, a
 * detached, muted element loads a tiny silent file from memory and lets go
 * of it.
 */
import { isDesktop } from "../host";

/**
 * A FLAC file of one frame of silence (8 kHz mono) whose header announces a
 * minute: the element treats it as a song, as it does the ones it will play.
 */
const SILENT_FLAC = "ZkxhQ4AAACICQAJAAAANAAANAfQA8AAHUwBrQxvy2nyTErPlwh5n9lkb//h0CAABjyQAAAB9Xw==";

/** Sets the media stack up once the page has painted; the returned function cancels what has not happened yet. */
export function warmUpMediaStack(): () => void {
  if (!isDesktop() || typeof Audio !== "function" || typeof URL.createObjectURL !== "function") return () => {};
  let release = () => {};
  const start = () => {
    const element = new Audio();
    element.muted = true;
    element.crossOrigin = "anonymous";
    const bytes = Uint8Array.from(atob(SILENT_FLAC), (c) => c.charCodeAt(0));
    const address = URL.createObjectURL(new Blob([bytes], { type: "audio/flac" }));
    release = () => {
      release = () => {};
      element.removeEventListener("loadeddata", release);
      element.removeEventListener("error", release);
      element.removeAttribute("src");
      element.load();
      URL.revokeObjectURL(address);
    };
    element.addEventListener("loadeddata", release);
    element.addEventListener("error", release);
    element.src = address;
    element.load();
  };
  // After the first paint, so that the player shows first.
  let timer: ReturnType<typeof setTimeout> | null = null;
  const frame = requestAnimationFrame(() => (timer = setTimeout(start, 0)));
  return () => {
    cancelAnimationFrame(frame);
    if (timer !== null) clearTimeout(timer);
    release();
  };
}
