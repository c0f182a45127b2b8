import type { HostBridge } from "./bridge-types";

// Shown when a host-only feature is used in browser preview.
export const PREVIEW_TEXT = "浏览器预览中无法使用桌面端功能";

// True when the page runs inside the desktop host. The host defines the marker
// before any of the page's scripts run.
export function isDesktop(): boolean {
  return typeof window !== "undefined" && window.__SONWICK_DESKTOP__ === true;
}

export function hostBridge(): HostBridge | null {
  if (!isDesktop()) return null;
  return window.__SONWICK_IPC__ ?? null;
}

function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

// Invokes a host command. Resolves with the command's JSON result and rejects
// with the host's error text (a string). In browser preview it rejects with
// PREVIEW_TEXT.
export async function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = hostBridge();
  if (!bridge) throw `${PREVIEW_TEXT}（${command}）`;
  try {
    return (await bridge.invoke(command, args)) as T;
  } catch (error) {
    throw errorText(error);
  }
}
