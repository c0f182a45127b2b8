// Quitting the real desktop host with the top bar's close button right
// after a scan and a setting changed: the app writes what is still due
// before the window goes, the host ends by itself with status 0, and the
// next start on the same data has both.
import { afterEach, describe, expect, it } from "vitest";
import { desktopRun } from "./support/desktop";
import { canRunHost } from "./support/host";
import type { PageKit } from "./support/page";

const run = desktopRun();
afterEach(() => run.stop());

/** Runs in the main window from its start. */
function quitScript(page: PageKit, params: { dir: string; phase: "quit" | "read" }) {
  if (params.phase === "read") {
    return (async () => {
      await page.until("the list", () => document.body?.textContent?.includes("本地共有 10 首音乐"));
      page.report("read", { rows: document.querySelectorAll("tr.library-song-row").length, autoOpenQueue: localStorage.getItem("music.settings.autoOpenQueue") });
    })();
  }
  localStorage.setItem("music.localMusic", JSON.stringify({ currentDirectory: params.dir }));
  localStorage.setItem("music.currentPage", "local-downloads");
  localStorage.setItem("music.closeBehavior", "quit");
  return (async () => {
    (await page.button("重新扫描")).click();
    await page.until("the scan", () => document.body?.textContent?.includes("重新扫描完成，共 10 首本地歌曲。"));
    // A setting changed the moment before quitting.
    localStorage.setItem("music.settings.autoOpenQueue", "true");
    page.report("quitting", true);
    (await page.button("关闭")).click();
  })();
}

describe.runIf(canRunHost)("quitting the desktop host", () => {
  it("the close button writes the scanned list and a setting changed just before, and the host ends with status 0", async () => {
    const { dir, env: keep } = await run.localCollection(10);
    const first = await run.host(quitScript, { dir, phase: "quit" as const }, keep);
    await first.waitFor("quitting", 120_000);
    expect(await first.exited(30_000)).toBe(0);
    const host = await run.host(quitScript, { dir, phase: "read" as const }, keep);
    expect(await host.waitFor("read", 60_000)).toEqual({ rows: 10, autoOpenQueue: "true" });
  }, 240_000);
});
