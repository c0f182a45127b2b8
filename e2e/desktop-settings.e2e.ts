// Downloads and their history in the real desktop host: a download folder
// stored by the settings page, a cloud song saved into it from the library,
// the record on the download tab, and the history cleared from the settings
// page while the file stays on disk.
import { mkdir, mkdtemp, readdir, rm, stat } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { canRunHost, HEADLESS_AUDIO_ENV } from "./support/host";
import { demoAccount, desktopRun, type Account } from "./support/desktop";
import type { PageKit } from "./support/page";

const run = desktopRun();
let scratch = "";

afterEach(async () => {
  await run.stop();
  if (scratch) await rm(scratch, { recursive: true, force: true });
  scratch = "";
});

interface Params extends Account {
  folder: string;
}

/** Runs inside the main window's document, from its start. */
function downloadScript(page: PageKit, params: Params) {
  const { report, until } = page;
  localStorage.setItem("music.baseUrl", params.serviceUrl);
  localStorage.setItem("music.settings.downloadDir", params.folder);
  localStorage.setItem("music.currentPage", "library");

  const bodyHas = (text: string) => document.body?.textContent?.includes(text);
  const history = () => JSON.parse(localStorage.getItem("music.download.history") ?? "[]") as { filePath: string; title: string }[];

  return (async () => {
    await page.signIn(params);
    const row = await until("a song row", () => document.querySelector<HTMLTableRowElement>("tr.library-song-row"));
    const title = row.querySelector(".library-song-title")?.textContent?.trim() ?? "";
    (await until("the row's download button", () => row.querySelector<HTMLButtonElement>('button[title="下载"]'))).click();
    await until("the saved message", () => document.body.textContent?.match(/已保存「(.+?)」到本地/));
    const saved = history()[0];

    (await page.button("本地与下载")).click();
    (await page.button("下载音乐")).click();
    await until("the record on the download tab", () =>
      Array.from(document.querySelectorAll("tr.library-song-row")).some((tr) => tr.textContent?.includes(saved.title)),
    );

    (await page.button("设置")).click();
    (await page.button("下载与缓存")).click();
    const folderField = await until("the folder field", () => document.querySelector<HTMLInputElement>('input[aria-label="下载目录"]'));
    const shownFolder = folderField.value;
    (await page.button("清空下载记录")).click();
    await until("the notice", () => bodyHas("已清空下载记录；不会删除已下载到磁盘的音乐文件。"));

    (await page.button("本地与下载")).click();
    (await page.button("下载音乐")).click();
    await until("the empty download tab", () => bodyHas("最近下载 0 首"));
    report("done", { rowTitle: title, saved, shownFolder, historyAfter: history().length });
  })();
}

describe.runIf(canRunHost)("downloads in the desktop host", () => {
  it("saves into the stored folder, lists the record, and clearing the history keeps the file", async () => {
    scratch = await mkdtemp(join(tmpdir(), "sonwick-download-host-"));
    const folder = join(scratch, "下载 音乐");
    await mkdir(folder);
    const host = await run.host(downloadScript, { ...demoAccount(await run.service()), folder }, HEADLESS_AUDIO_ENV);
    const result = (await host.waitFor("done", 90_000)) as {
      saved: { filePath: string; title: string };
      shownFolder: string;
      historyAfter: number;
    };
    expect(result.shownFolder).toBe(folder);
    expect(result.historyAfter).toBe(0);
    expect(result.saved.filePath.startsWith(`${folder}/`)).toBe(true);
    expect((await stat(result.saved.filePath)).size).toBeGreaterThan(0);
    expect(await readdir(folder)).toHaveLength(1);
  }, 150_000);
});
