// Local music in the real desktop host: a generated folder stored as the
// current directory is scanned with "重新扫描" through the host's commands;
// rows are named from tags and file names and show embedded covers through
// the metadata cache; a double click makes a local song current; after a
// restart (same data folders) the list is there again and its covers come
// back from the metadata cache.
import { execFileSync } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, describe, expect, it } from "vitest";
import { canRunHost, launchHost, HEADLESS_AUDIO_ENV, type RunningHost } from "./support/host";

const repoRoot = resolve(fileURLToPath(new URL("..", import.meta.url)));
let host: RunningHost | undefined;
let scratch = "";

afterEach(async () => {
  await host?.stop();
  host = undefined;
  if (scratch) await rm(scratch, { recursive: true, force: true });
});

interface Params {
  dir: string;
  phase: "scan" | "restart";
}

/** Runs in the main window from its start. */
function localScript(params: Params): void {
  const ipc = (window as unknown as { __SONWICK_IPC__?: { label: string } }).__SONWICK_IPC__;
  if (!ipc || ipc.label !== "main") return;
  const report = (key: string, value: unknown) => console.log(`SONWICK-TEST ${JSON.stringify({ key, value })}`);
  if (params.phase === "scan" && !localStorage.getItem("music.localMusic")) {
    localStorage.setItem("music.localMusic", JSON.stringify({ songs: [], currentDirectory: params.dir }));
  }
  localStorage.setItem("music.currentPage", "local-downloads");
  const until = async <T,>(what: string, find: () => T | null | undefined | false, ms = 60_000): Promise<T> => {
    const end = Date.now() + ms;
    for (;;) {
      const found = find();
      if (found) return found;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await new Promise((done) => setTimeout(done, 50));
    }
  };
  const rowOf = (title: string) =>
    Array.from(document.querySelectorAll<HTMLTableRowElement>("tr.library-song-row")).find((row) => row.textContent?.includes(title));
  const coverLoaded = (title: string) => {
    const img = rowOf(title)?.querySelector("img");
    return !!img && img.complete && img.naturalWidth === 96;
  };
  void (async () => {
    try {
      await until("the page", () => document.querySelector("tr.library-song-row") || document.body?.textContent?.includes("暂无本地音乐"));
      if (params.phase === "scan") {
        const rescan = Array.from(document.querySelectorAll("button")).find((b) => b.textContent?.trim() === "重新扫描");
        rescan?.click();
        await until("the scan", () => document.body?.textContent?.includes("重新扫描完成，共 10 首本地歌曲。"));
      }
      await until("the cover of 歌曲 00000", () => coverLoaded("歌曲 00000"));
      const rows = document.querySelectorAll("tr.library-song-row").length;
      const named = rowOf("林夕 0000 - 歌曲 00003") ? "file" : rowOf("歌曲 00003") ? "tag-or-pattern" : "missing";
      rowOf("歌曲 00001")?.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
      await until("the player bar", () => document.querySelector("footer.player-bar")?.textContent?.includes("歌曲 00001"));
      report("done", { rows, named, duration: rowOf("歌曲 00001")?.querySelectorAll("td")[2]?.textContent });
    } catch (error) {
      report("error", String(error));
    }
  })();
}

describe.runIf(canRunHost)("local music in the desktop host", () => {
  it("scans a stored folder, shows covers, plays, and finds the list again after a restart", async () => {
    scratch = await mkdtemp(join(tmpdir(), "sonwick-local-host-"));
    const dir = join(scratch, "music");
    execFileSync(process.execPath, [join(repoRoot, "scripts/gen-local-collection.mjs"), dir, "10"]);
    const keep = {
      ...HEADLESS_AUDIO_ENV,
      XDG_DATA_HOME: join(scratch, "data"),
      XDG_CACHE_HOME: join(scratch, "cache"),
      XDG_CONFIG_HOME: join(scratch, "config"),
    };
    host = await launchHost(() => `(${localScript.toString()})(${JSON.stringify({ dir, phase: "scan" })});`, keep);
    expect(await host.waitFor("done", 120_000)).toEqual({ rows: 10, named: "tag-or-pattern", duration: "00:04" });
    await host.stop();
    host = await launchHost(() => `(${localScript.toString()})(${JSON.stringify({ dir, phase: "restart" })});`, keep);
    expect(await host.waitFor("done", 120_000)).toEqual({ rows: 10, named: "tag-or-pattern", duration: "00:04" });
  });
});
