import { afterEach, describe, expect, it, vi } from "vitest";
import type { HostEventHandler } from "./bridge-types";

const wire = (path: string) => ({
  path,
  fileName: path.slice(path.lastIndexOf("/") + 1),
  fileSize: 1,
  modifiedAt: 0,
  fileFormat: "mp3",
  lyricPath: null,
  lyricBytes: null,
  title: null,
  singer: null,
  album: null,
});

/** A fresh drops module over a host whose scan answers the audio among the paths. */
async function withHost() {
  vi.resetModules();
  const listeners = new Map<string, HostEventHandler>();
  const invoke = vi.fn(async (_command: string, args: Record<string, unknown>) =>
    (args.paths as string[]).filter((path) => path.endsWith(".mp3")).map(wire),
  );
  window.__SONWICK_DESKTOP__ = true;
  window.__SONWICK_IPC__ = {
    label: "main",
    fileBase: "",
    invoke,
    listen: (event, handler) => {
      listeners.set(event, handler);
      return () => listeners.delete(event);
    },
    onCloseRequested: () => () => {},
  };
  const drops = await import("./drops");
  const drop = (payload: unknown) =>
    listeners.get(drops.FILES_DROPPED_EVENT)?.({ event: drops.FILES_DROPPED_EVENT, payload, source: null });
  return { drops, drop, invoke };
}

afterEach(() => {
  delete window.__SONWICK_DESKTOP__;
  delete window.__SONWICK_IPC__;
});

describe("file drops", () => {
  it("go to the page that claimed them while it is shown, else to the window's default", async () => {
    const { drops, drop } = await withHost();
    const library = vi.fn();
    const upload = vi.fn();
    drops.setDefaultFileDrop(library);
    const release = drops.claimFileDrops(upload);
    drop(["/m/a.mp3", "/m/b.txt"]);
    await vi.waitFor(() => expect(upload).toHaveBeenCalledWith([expect.objectContaining({ path: "/m/a.mp3" })]));
    release();
    drop(["/m/c.mp3"]);
    await vi.waitFor(() => expect(library).toHaveBeenCalledWith([expect.objectContaining({ path: "/m/c.mp3" })]));
    expect(upload).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["nothing audio", ["/m/notes.txt"], 1],
    ["no paths", [], 0],
    ["a payload that is no list", "x", 0],
  ])("with %s do nothing", async (_name, payload, scans) => {
    const { drops, drop, invoke } = await withHost();
    const library = vi.fn();
    drops.setDefaultFileDrop(library);
    drop(payload);
    await vi.waitFor(() => expect(invoke).toHaveBeenCalledTimes(scans));
    await Promise.resolve();
    expect(library).not.toHaveBeenCalled();
  });
});
