// Files and folders that the user drops on a window from another
// application (a file manager, say). The host takes the drop (the window
// never navigates to a dropped file) and hands the paths to the document;
// here they become audio entries and go to whoever takes them: the page that
// claimed drops while it is shown, else the window's default (the local
// library). A drop without audio in it does nothing.
import { scanAudioPaths, type AudioFileEntry } from "./commands";
import { hostBridge } from "./invoke";

export const FILES_DROPPED_EVENT = "sonwick://files-dropped";

export type FileDropHandler = (entries: AudioFileEntry[]) => void | Promise<void>;

const claims: FileDropHandler[] = [];
let fallback: FileDropHandler | null = null;
let stopListening: (() => void) | null = null;
let dropError: (error: unknown) => void = (error) => console.error(error);

async function dropped(paths: unknown): Promise<void> {
  if (!Array.isArray(paths)) return;
  const wanted = paths.filter((path): path is string => typeof path === "string");
  if (wanted.length === 0) return;
  const handler = claims[claims.length - 1] ?? fallback;
  if (!handler) return;
  try {
    const entries = await scanAudioPaths(wanted);
    if (entries.length > 0) await handler(entries);
  } catch (error) {
    dropError(error);
  }
}

function listenOnce(): void {
  const bridge = hostBridge();
  if (!bridge || stopListening) return;
  stopListening = bridge.listen(FILES_DROPPED_EVENT, (event) => void dropped(event.payload));
}

/**
 * The window's own use of dropped audio, and where a failure of reading a
 * drop is shown. Answers the function that removes it.
 */
export function setDefaultFileDrop(handler: FileDropHandler, onError?: (error: unknown) => void): () => void {
  fallback = handler;
  if (onError) dropError = onError;
  listenOnce();
  return () => {
    if (fallback === handler) fallback = null;
  };
}

/** A page takes the drops while it is shown (the last claim wins); answers the release. */
export function claimFileDrops(handler: FileDropHandler): () => void {
  claims.push(handler);
  listenOnce();
  return () => {
    const at = claims.lastIndexOf(handler);
    if (at >= 0) claims.splice(at, 1);
  };
}
