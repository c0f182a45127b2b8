// Local music in the real desktop host: a generated folder stored as the
// current directory is scanned with "重新扫描" through the host's commands;
// rows are named from tags and file names and show embedded covers through
// the metadata cache; a double click makes a local song current; after a
// restart (same data folders) the list is there again and its covers come
// back from the metadata cache. A crash 1.5 s after the scan keeps the list.
import { afterEach, describe, expect, it } from "vitest";
import { desktopRun } from "./support/desktop";
import { canRunHost, HEADLESS_AUDIO_ENV } from "./support/host";
import type { PageKit } from "./support/page";

const run = desktopRun();
afterEach(() => run.stop());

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
    const { dir, env } = await run.localCollection(10);
    return { dir, keep: { ...HEADLESS_AUDIO_ENV, ...env } };
  }
  const expected = { rows: 10, named: "tag-or-pattern", duration: "00:04" };

  it("scans a stored folder, shows covers, plays, and finds the list again after a restart", async () => {
    const { dir, keep } = await collection();
    let host = await run.host(localScript, { dir, phase: "scan" }, keep);
    expect(await host.waitFor("done", 120_000)).toEqual(expected);
    await host.waitUntilStored({ "music.localMusic": (value) => JSON.parse(value ?? "{}").currentDirectory === dir });
    await host.stop(); // SIGKILL, as a crash
    host = await run.host(localScript, { dir, phase: "restart" }, keep);
    expect(await host.waitFor("done", 120_000)).toEqual(expected);
  }, 300_000);

  it("keeps a scanned list through a crash 1.5 s after the scan", async () => {
    const { dir, keep } = await collection();
    let host = await run.host(localScript, { dir, phase: "scan", scanOnly: true }, keep);
    await host.waitFor("scanned", 120_000);
    // The crash itself, at a moment the app does not choose.
    await new Promise((done) => setTimeout(done, 1500));
    await host.stop(); // SIGKILL
    host = await run.host(localScript, { dir, phase: "restart" }, keep);
    expect(await host.waitFor("done", 120_000)).toEqual(expected);
  }, 300_000);
});
