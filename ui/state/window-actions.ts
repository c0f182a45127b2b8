/** Window operations of the top bar and sidebar; inert outside the desktop host. */
import { currentWindow, flushBeforeQuit, invoke, isDesktop } from "../host";
import { CLOSE_BEHAVIOR_KEY, readCloseBehavior as readStoredBehavior, type CloseBehavior } from "./preferences";

export { CLOSE_BEHAVIOR_KEY, type CloseBehavior };

export function readCloseBehavior(): CloseBehavior {
  return readStoredBehavior(localStorage.getItem(CLOSE_BEHAVIOR_KEY));
}

export function rememberCloseBehavior(choice: "quit" | "minimize"): void {
  localStorage.setItem(CLOSE_BEHAVIOR_KEY, choice);
}

function ignore(): void {
  // window operations that fail are ignored
}

export function startDragging(): void {
  if (isDesktop()) currentWindow().startDragging().catch(ignore);
}

export function minimizeWindow(): void {
  if (isDesktop()) currentWindow().minimize().catch(ignore);
}

/** Whether the desktop shows the app's tray item (false outside the desktop host). */
export async function trayAvailable(): Promise<boolean> {
  if (!isDesktop()) return false;
  try {
    return (await invoke<boolean>("tray_available")) === true;
  } catch {
    return false;
  }
}

/**
 * Hides the main window to the tray, where "显示主窗口" brings it back; where
 * no tray shows the item, minimises it instead, so the window can always be
 * found again.
 */
export async function hideToTray(): Promise<void> {
  if (!isDesktop()) return;
  if (!(await trayAvailable())) {
    minimizeWindow();
    return;
  }
  await currentWindow().hide().catch(ignore);
}

export function toggleMaximize(): void {
  if (isDesktop()) currentWindow().toggleMaximize().catch(ignore);
}

export async function readFullscreen(): Promise<boolean> {
  if (!isDesktop()) return false;
  try {
    return await currentWindow().isFullscreen();
  } catch {
    return false;
  }
}

/** Sets fullscreen and answers the state the window is in afterwards. */
export async function setFullscreen(value: boolean): Promise<boolean> {
  if (!isDesktop()) return false;
  try {
    await currentWindow().setFullscreen(value);
    return value;
  } catch {
    return !value;
  }
}

/**
 * Quits through the host once what the stores still have to write is
 * written; when quitting fails, closes this window instead.
 */
export async function quitApp(): Promise<void> {
  if (!isDesktop()) return;
  await flushBeforeQuit();
  try {
    await invoke<null>("quit_app");
  } catch {
    console.error("退出应用失败，尝试关闭当前窗口");
    try {
      await currentWindow().close();
    } catch {
      console.error("关闭窗口失败");
    }
  }
}

/** A primary press that may start a window drag: not a double click's second press, not on a control. */
export function shouldStartDrag(event: { button: number; detail: number; target: EventTarget | null }): boolean {
  if (event.button !== 0 || event.detail > 1) return false;
  const target = event.target;
  if (!(target instanceof Element)) return true;
  return !target.closest("button, input, select, textarea, a, [role='combobox'], [role='listbox'], [data-no-drag]");
}
