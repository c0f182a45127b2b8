// Typed window facilities of the desktop host. Every call goes through the
// command bridge as `window:<operation>` (or `event:<operation>`); the host
// grants only the operations of its capability set. In browser preview the
// calls reject with PREVIEW_TEXT and listeners are inert.
import type { CloseRequest, HostEvent, HostEventHandler } from "./bridge-types";
import { hostBridge, invoke } from "./invoke";

export interface PhysicalPosition {
  x: number;
  y: number;
}

export interface PhysicalSize {
  width: number;
  height: number;
}

// A position or size either in logical pixels (scaled by the monitor's scale
// factor) or in physical pixels.
export type Unit = "logical" | "physical";
export interface Position {
  unit: Unit;
  x: number;
  y: number;
}
export interface Size {
  unit: Unit;
  width: number;
  height: number;
}

export const logicalPosition = (x: number, y: number): Position => ({ unit: "logical", x, y });
export const physicalPosition = (x: number, y: number): Position => ({ unit: "physical", x, y });
export const logicalSize = (width: number, height: number): Size => ({ unit: "logical", width, height });
export const physicalSize = (width: number, height: number): Size => ({ unit: "physical", width, height });

export interface Monitor {
  name: string | null;
  position: PhysicalPosition;
  size: PhysicalSize;
  workArea: { position: PhysicalPosition; size: PhysicalSize };
  scaleFactor: number;
}

// Options of a new window. Sizes and positions are logical pixels; `url` is a
// path of the embedded documents such as "/?view=desktop-lyrics".
export interface WindowOptions {
  url?: string;
  title?: string;
  width?: number;
  height?: number;
  minWidth?: number;
  minHeight?: number;
  x?: number;
  y?: number;
  center?: boolean;
  decorations?: boolean;
  transparent?: boolean;
  shadow?: boolean;
  alwaysOnTop?: boolean;
  skipTaskbar?: boolean;
  resizable?: boolean;
  focus?: boolean;
  visible?: boolean;
}

export type UnlistenFn = () => void;

const FOCUS_CHANGED = "sonwick://focus-changed";

export class HostWindow {
  constructor(readonly label: string) {}

  private call<T>(operation: string, args: Record<string, unknown> = {}): Promise<T> {
    return invoke<T>(`window:${operation}`, { label: this.label, ...args });
  }

  show(): Promise<void> { return this.call("show"); }
  hide(): Promise<void> { return this.call("hide"); }
  close(): Promise<void> { return this.call("close"); }
  destroy(): Promise<void> { return this.call("destroy"); }
  minimize(): Promise<void> { return this.call("minimize"); }
  unminimize(): Promise<void> { return this.call("unminimize"); }
  toggleMaximize(): Promise<void> { return this.call("toggle_maximize"); }
  setFocus(): Promise<void> { return this.call("set_focus"); }
  setFullscreen(fullscreen: boolean): Promise<void> { return this.call("set_fullscreen", { value: fullscreen }); }
  setAlwaysOnTop(alwaysOnTop: boolean): Promise<void> { return this.call("set_always_on_top", { value: alwaysOnTop }); }
  setIgnoreCursorEvents(ignore: boolean): Promise<void> { return this.call("set_ignore_cursor_events", { value: ignore }); }
  setPosition(position: Position): Promise<void> { return this.call("set_position", { ...position }); }
  setSize(size: Size): Promise<void> { return this.call("set_size", { ...size }); }
  startDragging(): Promise<void> { return this.call("start_dragging"); }

  title(): Promise<string> { return this.call("title"); }
  scaleFactor(): Promise<number> { return this.call("scale_factor"); }
  innerPosition(): Promise<PhysicalPosition> { return this.call("inner_position"); }
  outerPosition(): Promise<PhysicalPosition> { return this.call("outer_position"); }
  innerSize(): Promise<PhysicalSize> { return this.call("inner_size"); }
  outerSize(): Promise<PhysicalSize> { return this.call("outer_size"); }
  isFullscreen(): Promise<boolean> { return this.call("is_fullscreen"); }
  isMinimized(): Promise<boolean> { return this.call("is_minimized"); }
  isMaximized(): Promise<boolean> { return this.call("is_maximized"); }
  isFocused(): Promise<boolean> { return this.call("is_focused"); }
  isVisible(): Promise<boolean> { return this.call("is_visible"); }
  isDecorated(): Promise<boolean> { return this.call("is_decorated"); }
  isResizable(): Promise<boolean> { return this.call("is_resizable"); }
  isAlwaysOnTop(): Promise<boolean> { return this.call("is_always_on_top"); }
  currentMonitor(): Promise<Monitor | null> { return this.call("current_monitor"); }

  // Sends an event to this window's document.
  emit(event: string, payload?: unknown): Promise<void> { return emitTo(this.label, event, payload); }
}

// The window showing this document ("main" in browser preview).
export function currentWindow(): HostWindow {
  return new HostWindow(hostBridge()?.label ?? "main");
}

export async function getAllWindows(): Promise<HostWindow[]> {
  const labels = await invoke<string[]>("window:get_all_windows");
  return labels.map((label) => new HostWindow(label));
}

// The open window with this label, or null.
export async function getWindow(label: string): Promise<HostWindow | null> {
  const labels = await invoke<string[]>("window:get_all_windows");
  return labels.includes(label) ? new HostWindow(label) : null;
}

// Opens a new window on an embedded document. Rejects with the host's text,
// for instance when a window with the label exists already.
export async function createWindow(label: string, options: WindowOptions = {}): Promise<HostWindow> {
  await invoke<null>("window:create", { ...options, label });
  return new HostWindow(label);
}

export function supportsMultipleWindows(): Promise<boolean> {
  return invoke<boolean>("app:supports_multiple_windows");
}

export function cursorPosition(): Promise<PhysicalPosition> { return invoke("window:cursor_position"); }
export function currentMonitor(): Promise<Monitor | null> { return currentWindow().currentMonitor(); }
export function primaryMonitor(): Promise<Monitor | null> { return invoke("window:primary_monitor"); }
export function availableMonitors(): Promise<Monitor[]> { return invoke("window:available_monitors"); }
export function monitorFromPoint(x: number, y: number): Promise<Monitor | null> {
  return invoke("window:monitor_from_point", { x, y });
}

// Sends an event to the documents of all windows.
export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke("event:emit", { event, payload: payload ?? null });
}

// Sends an event to the document of the window with this label.
export function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  return invoke("event:emit_to", { target: label, event, payload: payload ?? null });
}

// Listens for an event that reaches this window's document.
export function listen<T>(event: string, handler: (event: HostEvent<T>) => void): UnlistenFn {
  const bridge = hostBridge();
  if (!bridge) return () => {};
  return bridge.listen(event, handler as HostEventHandler);
}

// Called when the user asks to close this window (title-bar control, close
// shortcut). Once every handler has run, the window closes unless one of them
// called preventDefault(). Without any handler the window closes at once.
export function onCloseRequested(handler: (request: CloseRequest) => void | Promise<void>): UnlistenFn {
  const bridge = hostBridge();
  if (!bridge) return () => {};
  return bridge.onCloseRequested(handler);
}

export function onFocusChanged(handler: (focused: boolean) => void): UnlistenFn {
  return listen<boolean>(FOCUS_CHANGED, (event) => handler(event.payload));
}
