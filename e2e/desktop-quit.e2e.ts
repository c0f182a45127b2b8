// Quitting the real desktop host with the top bar's close button right
// after a scan and a setting changed: the app writes what is still due
// before the window goes, the host ends by itself with status 0, and the
// next start on the same data has both.
import { execFileSync } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, describe, expect, it } from "vitest";
import { canRunHost, launchHost, type RunningHost } from "./support/host";
import { inMainWindow, type PageKit } from "./support/page";

const repoRoot = resolve(fileURLToPath(new URL("..", import.meta.url)));
let host: RunningHost | undefined;
let scratch = "";

afterEach(async () => {
  await host?.stop();
  host = undefined;
  if (scratch) await rm(scratch, { recursive: true, force: true });
});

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
    scratch = await mkdtemp(join(tmpdir(), "sonwick-quit-host-"));
    const dir = join(scratch, "music");
    execFileSync(process.execPath, [join(repoRoot, "scripts/gen-local-collection.mjs"), dir, "10"]);
    const keep = { XDG_DATA_HOME: join(scratch, "data"), XDG_CACHE_HOME: join(scratch, "cache"), XDG_CONFIG_HOME: join(scratch, "config") };
    host = await launchHost(() => inMainWindow(quitScript, { dir, phase: "quit" }), keep);
    await host.waitFor("quitting", 120_000);
    expect(await host.exited(30_000)).toBe(0);
    await host.stop();
    host = await launchHost(() => inMainWindow(quitScript, { dir, phase: "read" }), keep);
    expect(await host.waitFor("read", 60_000)).toEqual({ rows: 10, autoOpenQueue: "true" });
  });
});
