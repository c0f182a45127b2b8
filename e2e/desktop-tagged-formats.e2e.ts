// M4A and Ogg files in the real desktop host: ffmpeg writes an AAC file in
// MP4 and a Vorbis file in Ogg, each with its title, artist and album; the
// local page scans their folder and the upload page scans them as a
// workspace in smart mode, and both show the names and durations the files
// carry instead of their file names.
import { execFileSync } from "node:child_process";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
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
});

/** Two tagged files of 8 seconds whose names say nothing about them. */
async function writeTaggedFiles(folder: string): Promise<void> {
  await mkdir(folder, { recursive: true });
  const files: [string, string[], string, string, string][] = [
    ["track01.m4a", ["-c:a", "aac"], "街角", "王乐队", "第一张"],
    ["track02.ogg", ["-c:a", "libvorbis"], "灯塔", "山海", "远行"],
  ];
  for (const [name, codec, title, artist, album] of files) {
    execFileSync("ffmpeg", [
      "-hide_banner", "-loglevel", "error", "-y",
      "-f", "lavfi", "-i", "sine=frequency=440:duration=8",
      ...codec,
      "-metadata", `title=${title}`, "-metadata", `artist=${artist}`, "-metadata", `album=${album}`,
      join(folder, name),
    ]);
  }
}

const EXPECTED = [
  ["街角", "王乐队", "第一张", "00:08"],
  ["灯塔", "山海", "远行", "00:08"],
];

interface LocalParams {
  dir: string;
}

/** The local page: scans the stored folder and reports each row's names and duration. */
function localScript(params: LocalParams): void {
  const ipc = (window as unknown as { __SONWICK_IPC__?: { label: string } }).__SONWICK_IPC__;
  if (!ipc || ipc.label !== "main") return;
  const report = (key: string, value: unknown) => console.log(`SONWICK-TEST ${JSON.stringify({ key, value })}`);
  localStorage.setItem("music.localMusic", JSON.stringify({ songs: [], currentDirectory: params.dir }));
  localStorage.setItem("music.currentPage", "local-downloads");
  const until = async <T,>(what: string, find: () => T | null | undefined | false, ms = 60_000): Promise<T> => {
    const end = Date.now() + ms;
    for (;;) {
      const found = find();
      if (found) return found;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}: ${document.body?.textContent?.slice(0, 300)}`);
      await new Promise((done) => setTimeout(done, 50));
    }
  };
  const rows = () =>
    Array.from(document.querySelectorAll<HTMLTableRowElement>("tr.library-song-row")).map((row) => {
      const cells = row.querySelectorAll("td");
      return [
        row.querySelector(".local-song-name span")?.textContent ?? "",
        row.querySelector(".local-song-name small")?.textContent ?? "",
        cells[1]?.textContent ?? "",
        cells[2]?.textContent ?? "",
      ];
    });
  void (async () => {
    try {
      await until("the page", () => document.querySelector("tr.library-song-row") || document.body?.textContent?.includes("暂无本地音乐"));
      Array.from(document.querySelectorAll("button")).find((b) => b.textContent?.trim() === "重新扫描")?.click();
      await until("the scan", () => document.body?.textContent?.includes("重新扫描完成，共 2 首本地歌曲。"));
      // The tags arrive after the scan named the rows by their files.
      await until("the tags", () => rows().every((row) => row[0] !== "" && !row[0].startsWith("track") && row[3] !== "--:--") && rows());
      report("done", rows().sort((a, b) => a[0].localeCompare(b[0])));
    } catch (error) {
      report("error", String(error));
    }
  })();
}

interface UploadParams {
  serviceUrl: string;
  phone: string;
  password: string;
  workspace: string;
}

/** The upload page: signs in, scans the folder as a workspace in smart mode and reports each item's names and duration. */
function uploadScript(params: UploadParams): void {
  const ipc = (window as unknown as { __SONWICK_IPC__?: { label: string } }).__SONWICK_IPC__;
  if (!ipc || ipc.label !== "main") return;
  const report = (key: string, value: unknown) => console.log(`SONWICK-TEST ${JSON.stringify({ key, value })}`);
  localStorage.setItem("music.baseUrl", params.serviceUrl);
  localStorage.setItem("music.uploadMetadataMode", "smart");
  const until = async <T,>(what: string, find: () => T | null | undefined | false, ms = 30_000): Promise<T> => {
    const end = Date.now() + ms;
    for (;;) {
      const found = find();
      if (found) return found;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}: ${document.querySelector(".upload-page")?.textContent?.slice(0, 400) ?? ""}`);
      await new Promise((done) => setTimeout(done, 50));
    }
  };
  const fill = (input: HTMLInputElement, value: string) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set?.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const button = (text: string, scope: ParentNode = document) =>
    until(`button ${text}`, () =>
      [...scope.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent?.trim() === text && !b.disabled),
    );
  const items = (page: Element) =>
    [...page.querySelectorAll("tbody.upload-row-group")].map((group) => [
      group.querySelector<HTMLInputElement>('input[aria-label="歌曲名"]')?.value ?? "",
      group.querySelector<HTMLInputElement>('input[aria-label="歌手"]')?.value ?? "",
      group.querySelector<HTMLInputElement>('input[aria-label="专辑"]')?.value ?? "",
      group.querySelector(".upload-duration")?.textContent ?? "",
    ]);
  const run = async () => {
    fill(await until("phone field", () => document.querySelector<HTMLInputElement>('input[placeholder="请输入手机号"]')), params.phone);
    fill(await until("password field", () => document.querySelector<HTMLInputElement>('input[placeholder="请输入密码"]')), params.password);
    (await until("submit", () => document.querySelector<HTMLButtonElement>('button[type="submit"]'))).click();
    await until("library", () => document.querySelector(".library-page"));
    const spaceId = await until("space", () => Number(localStorage.getItem("music.spaceId")) || 0);
    localStorage.setItem(`music.uploadQueue.${spaceId}`, JSON.stringify({ items: [], workspaceDirectory: params.workspace }));
    (await button("上传与整理")).click();
    const page = await until("upload page", () => document.querySelector(".upload-page"));
    (await button("更多", page)).click();
    (await button("资料包导入", page)).click();
    await until("workspace restored", () => page.querySelector(".upload-directory")?.textContent?.includes(params.workspace));
    (await button("扫描资料包", page)).click();
    await until("scan added", () => page.textContent?.includes("资料包扫描完成，已加入 2 个音频到整理队列。"));
    await until("the tags", () => items(page).length === 2 && items(page).every((item) => !item[0].startsWith("track") && item[3] !== "--"));
    report("done", items(page).sort((a, b) => a[0].localeCompare(b[0])));
  };
  const start = () => void run().catch((error: unknown) => report("error", String(error)));
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
}

const sorted = (rows: string[][]) => [...rows].sort((a, b) => a[0].localeCompare(b[0]));

describe.runIf(canRunHost)("M4A and Ogg tags in the desktop host", () => {
  it("the local page shows the names and durations the files carry", async () => {
    scratch = await mkdtemp(join(tmpdir(), "sonwick-tagged-"));
    const dir = join(scratch, "music", "下载");
    await writeTaggedFiles(dir);
    const env = { ...HEADLESS_AUDIO_ENV, XDG_DATA_HOME: join(scratch, "data"), XDG_CACHE_HOME: join(scratch, "cache"), XDG_CONFIG_HOME: join(scratch, "config") };
    host = await launchHost(() => `(${localScript.toString()})(${JSON.stringify({ dir })});`, env);
    expect(await host.waitFor("done", 120_000), host.output()).toEqual(sorted(EXPECTED));
  }, 150_000);

  it("the upload page reads the same names in smart mode", async () => {
    service = await startService();
    const serviceUrl = service.url;
    host = await launchHost(async (home) => {
      const workspace = join(home, "资料包");
      await writeTaggedFiles(join(workspace, "songs"));
      const params: UploadParams = { serviceUrl, phone: DEMO_PHONE, password: DEMO_PASSWORD, workspace };
      return `(${uploadScript.toString()})(${JSON.stringify(params)});\n`;
    });
    expect(await host.waitFor("done", 90_000), host.output()).toEqual(sorted(EXPECTED));
  }, 150_000);
});
