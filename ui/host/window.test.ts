import { afterEach, describe, expect, it, vi } from "vitest";
import type { HostBridge, HostEventHandler } from "./bridge-types";
import { PREVIEW_TEXT } from "./invoke";
import {
  createWindow,
  currentWindow,
  emitTo,
  getWindow,
  listen,
  logicalPosition,
  onCloseRequested,
  onFocusChanged,
  physicalSize,
} from "./window";

function installBridge(label = "main") {
  const calls: Array<[string, Record<string, unknown>]> = [];
  const handlers = new Map<string, HostEventHandler>();
  const bridge: HostBridge = {
    label,
    fileBase: "",
    invoke: vi.fn(async (command: string, args: Record<string, unknown>) => {
      calls.push([command, args]);
      if (command === "window:get_all_windows") return ["main", "desktop-lyrics"];
      return null;
    }),
    listen: vi.fn((event: string, handler: HostEventHandler) => {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    }),
    onCloseRequested: vi.fn(() => () => {}),
  };
  window.__SONWICK_DESKTOP__ = true;
  window.__SONWICK_IPC__ = bridge;
  return { calls, handlers, bridge };
}

afterEach(() => {
  delete window.__SONWICK_DESKTOP__;
  delete window.__SONWICK_IPC__;
});

describe("window facilities in browser preview", () => {
  it("reject calls and keep listeners inert", async () => {
    expect(currentWindow().label).toBe("main");
    await expect(currentWindow().minimize()).rejects.toContain(PREVIEW_TEXT);
    const stop = listen("x", () => {});
    expect(() => stop()).not.toThrow();
    expect(() => onCloseRequested(() => {})()).not.toThrow();
  });
});

describe("window facilities in the desktop host", () => {
  it("address operations to the window's label", async () => {
    const { calls } = installBridge("desktop-lyrics");
    const lyrics = currentWindow();
    expect(lyrics.label).toBe("desktop-lyrics");
    await lyrics.setIgnoreCursorEvents(true);
    await lyrics.setPosition(logicalPosition(10, 20));
    await lyrics.setSize(physicalSize(760, 118));
    await lyrics.toggleMaximize();
    expect(calls).toEqual([
      ["window:set_ignore_cursor_events", { label: "desktop-lyrics", value: true }],
      ["window:set_position", { label: "desktop-lyrics", unit: "logical", x: 10, y: 20 }],
      ["window:set_size", { label: "desktop-lyrics", unit: "physical", width: 760, height: 118 }],
      ["window:toggle_maximize", { label: "desktop-lyrics" }],
    ]);
  });

  it("find windows by label among the open ones", async () => {
    installBridge();
    expect((await getWindow("desktop-lyrics"))?.label).toBe("desktop-lyrics");
    expect(await getWindow("desktop-lyrics-settings")).toBeNull();
  });

  it("create a window with its options", async () => {
    const { calls } = installBridge();
    const created = await createWindow("desktop-lyrics", { url: "/?view=desktop-lyrics", transparent: true });
    expect(created.label).toBe("desktop-lyrics");
    expect(calls[0]).toEqual(["window:create", { url: "/?view=desktop-lyrics", transparent: true, label: "desktop-lyrics" }]);
  });

  it("send events to one window with a null payload by default", async () => {
    const { calls } = installBridge();
    await emitTo("main", "desktop-lyrics-close");
    expect(calls[0]).toEqual(["event:emit_to", { target: "main", event: "desktop-lyrics-close", payload: null }]);
  });

  it("report focus changes as booleans", () => {
    const { handlers } = installBridge();
    const seen: boolean[] = [];
    onFocusChanged((focused) => seen.push(focused));
    handlers.get("sonwick://focus-changed")?.({ event: "sonwick://focus-changed", payload: false, source: null });
    expect(seen).toEqual([false]);
  });
});
