// Local music in the real desktop host: a generated folder stored as the
// current directory is scanned with "重新扫描" through the host's commands;
// rows are named from tags and file names and show embedded covers through
// the metadata cache; a double click makes a local song current; after a
// restart (same data folders) the list is there again and its covers come
// back from the metadata cache. A crash 1.5 s after the scan keeps the list.
import { execFileSync } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, describe, expect, it } from "vitest";
import { canRunHost, launchHost, HEADLESS_AUDIO_ENV, type RunningHost } from "./support/host";
import { inMainWindow, type PageKit } from "./support/page";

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
  /** "scan": rescan the stored folder first; "restart": the list must be there already. */
  phase: "scan" | "restart";
  /** After the scan: report "scanned" and stop there. */
  scanOnly?: boolean;
}

/** Runs in the main window from its start. */
function localScript(page: PageKit, params: Params) {
  if (params.phase === "scan" && !localStorage.getItem("music.localMusic")) {
    localStorage.setItem("music.localMusic", JSON.stringify({ currentDirectory: params.dir }));
  }
  localStorage.setItem("music.currentPage", "local-downloads");
  const rowOf = (title: string) =>
    Array.from(document.querySelectorAll<HTMLTableRowElement>("tr.library-song-row")).find((row) => row.textContent?.includes(title));
  const coverLoaded = (title: string) => {
    const img = rowOf(title)?.querySelector("img");
    return !!img && img.complete && img.naturalWidth === 96;
  };
  return (async () => {
    await page.until("the page", () => document.querySelector("tr.library-song-row") || document.body?.textContent?.includes("暂无本地音乐"));
    if (params.phase === "scan") {
      (await page.button("重新扫描")).click();
      await page.until("the scan", () => document.body?.textContent?.includes("重新扫描完成，共 10 首本地歌曲。"));
      if (params.scanOnly) {
        page.report("scanned", true);
        return;
      }
    }
    await page.until("the cover of 歌曲 00000", () => coverLoaded("歌曲 00000"));
    const rows = document.querySelectorAll("tr.library-song-row").length;
    const named = rowOf("林夕 0000 - 歌曲 00003") ? "file" : rowOf("歌曲 00003") ? "tag-or-pattern" : "missing";
    rowOf("歌曲 00001")?.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    await page.until("the player bar", () => document.querySelector("footer.player-bar")?.textContent?.includes("歌曲 00001"));
    const duration = rowOf("歌曲 00001")?.querySelectorAll("td")[2]?.textContent;
    // What the next start reads: the list in IndexedDB, with the songs as the page shows them now.
    await page.until("the list stored", async () => (await page.storedLibrary())?.count === 10);
    page.report("done", { rows, named, duration });
  })();
}

describe.runIf(canRunHost)("local music in the desktop host", () => {
  async function collection() {
    scratch = await mkdtemp(join(tmpdir(), "sonwick-local-host-"));
    const dir = join(scratch, "music");
    execFileSync(process.execPath, [join(repoRoot, "scripts/gen-local-collection.mjs"), dir, "10"]);
    const keep = {
      ...HEADLESS_AUDIO_ENV,
      XDG_DATA_HOME: join(scratch, "data"),
      XDG_CACHE_HOME: join(scratch, "cache"),
      XDG_CONFIG_HOME: join(scratch, "config"),
    };
    return { dir, keep };
  }
  const expected = { rows: 10, named: "tag-or-pattern", duration: "00:04" };

  it("scans a stored folder, shows covers, plays, and finds the list again after a restart", async () => {
    const { dir, keep } = await collection();
    host = await launchHost(() => inMainWindow(localScript, { dir, phase: "scan" }), keep);
    expect(await host.waitFor("done", 120_000)).toEqual(expected);
    await host.waitUntilStored({ "music.localMusic": (value) => JSON.parse(value ?? "{}").currentDirectory === dir });
    await host.stop(); // SIGKILL, as a crash
    host = await launchHost(() => inMainWindow(localScript, { dir, phase: "restart" }), keep);
    expect(await host.waitFor("done", 120_000)).toEqual(expected);
  });

  it("keeps a scanned list through a crash 1.5 s after the scan", async () => {
    const { dir, keep } = await collection();
    host = await launchHost(() => inMainWindow(localScript, { dir, phase: "scan", scanOnly: true }), keep);
    await host.waitFor("scanned", 120_000);
    // The crash itself, at a moment the app does not choose.
    await new Promise((done) => setTimeout(done, 1500));
    await host.stop(); // SIGKILL
    host = await launchHost(() => inMainWindow(localScript, { dir, phase: "restart" }), keep);
    expect(await host.waitFor("done", 120_000)).toEqual(expected);
  });
});
