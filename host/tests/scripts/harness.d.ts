// What the host test harness and the desktop host give a test script.
interface SonwickTestParams {
  // A file with known contents for byte-range requests.
  file?: string;
  // A short WAV file for the audio element.
  audio?: string;
  // A FIFO that no one writes to.
  fifo?: string;
  // A folder the byte path saves into.
  downloads?: string;
  // The harness creates this file to let the script go on.
  go?: string;
  // storage.ts: "write" or "read".
  mode?: string;
}

interface SonwickIpc {
  readonly label: string;
  readonly fileBase: string;
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: { event: string; payload: unknown; source: string | null }) => void): () => void;
  onCloseRequested(handler: (request: { preventDefault(): void }) => void | Promise<void>): () => void;
}

declare const SONWICK_TEST_PARAMS: SonwickTestParams;

interface Window {
  __SONWICK_DESKTOP__?: boolean;
  __SONWICK_IPC__?: SonwickIpc;
}
