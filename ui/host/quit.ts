// What must reach the disk before the app goes: stores register a flush,
// and quitting (the close button, `quit_app`, a close request of the main
// window) runs them all first. A flush that does not finish within
// QUIT_FLUSH_LIMIT_MS does not keep the app from quitting.

type Flush = () => void | Promise<void>;

const flushes = new Set<Flush>();

export const QUIT_FLUSH_LIMIT_MS = 3000;

/** Registers a flush run before quitting; returns its removal. */
export function onBeforeQuit(flush: Flush): () => void {
  flushes.add(flush);
  return () => flushes.delete(flush);
}

/** Runs every registered flush, together; resolves when all ended or the limit passed. */
export async function flushBeforeQuit(): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<void>((done) => {
    timer = setTimeout(done, QUIT_FLUSH_LIMIT_MS);
  });
  const all = Promise.allSettled([...flushes].map(async (flush) => flush()));
  await Promise.race([all, limit]);
  clearTimeout(timer);
}
