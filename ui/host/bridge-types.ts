// The shape of what the desktop host defines on the page before any of the
// page's scripts run. Kept in step with host/src/bridge/bridge.ts.

export interface HostEvent<T = unknown> {
  event: string;
  payload: T;
  // Label of the window whose document emitted the event.
  source: string | null;
}

export type HostEventHandler<T = unknown> = (event: HostEvent<T>) => void;

export interface CloseRequest {
  preventDefault(): void;
  readonly defaultPrevented: boolean;
}

export interface HostBridge {
  // Label of the window showing this document.
  readonly label: string;
  // Base address of local files; the percent-encoded absolute path follows.
  readonly fileBase?: string;
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: HostEventHandler): () => void;
  onCloseRequested(handler: (request: CloseRequest) => void | Promise<void>): () => void;
}

declare global {
  interface Window {
    __SONWICK_DESKTOP__?: boolean;
    __SONWICK_IPC__?: HostBridge;
  }
}
