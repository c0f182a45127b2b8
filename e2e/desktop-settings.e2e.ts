// Downloads and their history in the real desktop host: a download folder
// stored by the settings page, a cloud song saved into it from the library,
// the record on the download tab, and the history cleared from the settings
// page while the file stays on disk.
import { mkdir, mkdtemp, readdir, rm, stat } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { canRunHost, HEADLESS_AUDIO_ENV, launchHost, type RunningHost } from "./support/host";
import { DEMO_PASSWORD, DEMO_PHONE, startService, type RunningService } from "./support/stack";

let host: RunningHost | undefined;
let service: RunningService | undefined;
let scratch = "";

afterEach(async () => {
  await host?.stop();
  await service?.stop();
  host = undefined;
  service = undefined;
  if (scratch) await rm(scratch, { recursive: true, force: true });
  scratch = "";
});

interface Params {
  serviceUrl: string;
  phone: string;
  password: string;
  folder: string;
}

/** Runs inside the main window's document, from its start. */
function downloadScript(params: Params): void {
  const ipc = (window as unknown as { __SONWICK_IPC__?: { label: string } }).__SONWICK_IPC__;
  if (!ipc || ipc.label !== "main") return;
  const report = (key: string, value: unknown) => console.log(`SONWICK-TEST ${JSON.stringify({ key, value })}`);
  localStorage.setItem("music.baseUrl", params.serviceUrl);
  localStorage.setItem("music.settings.downloadDir", params.folder);
  localStorage.setItem("music.currentPage", "library");

  const until = async <T,>(what: string, find: () => T | null | undefined | false, ms = 30_000): Promise<T> => {
    const end = Date.now() + ms;
    for (;;) {
      const found = find();
      if (found) return found;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await new Promise((done) => setTimeout(done, 50));
    }
  };
  const fill = (input: HTMLInputElement, value: string) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set?.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const button = (text: string, root: ParentNode = document) =>
    Array.from(root.querySelectorAll<HTMLButtonElement>("button")).find(
      (candidate) => candidate.textContent?.trim() === text || candidate.title === text,
    );
  const bodyHas = (text: string) => document.body?.textContent?.includes(text);
  const history = () => JSON.parse(localStorage.getItem("music.download.history") ?? "[]") as { filePath: string; title: string }[];

  void (async () => {
    try {
      fill(await until("phone field", () => document.querySelector<HTMLInputElement>('input[placeholder="请输入手机号"]')), params.phone);
      fill(await until("password field", () => document.querySelector<HTMLInputElement>('input[placeholder="请输入密码"]')), params.password);
      (await until("sign-in button", () => button("登录")))?.click();
      const row = await until("a song row", () => document.querySelector<HTMLTableRowElement>("tr.library-song-row"));
      const title = row.querySelector(".library-song-title")?.textContent?.trim() ?? "";
      (await until("the row's download button", () => row.querySelector<HTMLButtonElement>('button[title="下载"]'))).click();
      await until("the saved message", () => document.body.textContent?.match(/已保存「(.+?)」到本地/));
      const saved = history()[0];

      (await until("the local page entry", () => button("本地与下载")))?.click();
      (await until("the download tab", () => button("下载音乐")))?.click();
      await until("the record on the download tab", () =>
        Array.from(document.querySelectorAll("tr.library-song-row")).some((tr) => tr.textContent?.includes(saved.title)),
      );

      (await until("the settings entry", () => button("设置")))?.click();
      (await until("the downloads tab", () => button("下载与缓存")))?.click();
      const folderField = await until("the folder field", () => document.querySelector<HTMLInputElement>('input[aria-label="下载目录"]'));
      const shownFolder = folderField.value;
      (await until("the clear button", () => button("清空下载记录")))?.click();
      await until("the notice", () => bodyHas("已清空下载记录；不会删除已下载到磁盘的音乐文件。"));

      (await until("the local page entry", () => button("本地与下载")))?.click();
      (await until("the download tab", () => button("下载音乐")))?.click();
      await until("the empty download tab", () => bodyHas("最近下载 0 首"));
      report("done", { rowTitle: title, saved, shownFolder, historyAfter: history().length });
    } catch (error) {
      report("error", String(error));
    }
  })();
}

describe.runIf(canRunHost)("downloads in the desktop host", () => {
  it("saves into the stored folder, lists the record, and clearing the history keeps the file", async () => {
    scratch = await mkdtemp(join(tmpdir(), "sonwick-download-host-"));
    const folder = join(scratch, "下载 音乐");
    await mkdir(folder);
    service = await startService();
    const params: Params = { serviceUrl: service.url, phone: DEMO_PHONE, password: DEMO_PASSWORD, folder };
    host = await launchHost(() => `(${downloadScript.toString()})(${JSON.stringify(params)});\n`, HEADLESS_AUDIO_ENV);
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
  });
});
