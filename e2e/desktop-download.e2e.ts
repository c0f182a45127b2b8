// A download from the player bar in the real desktop host, with the default
// folder setting (ask for each file): the bar shows the download's progress
// ("下载中 {n}%"), the save dialog opens in the user's music folder (the
// desktop's XDG music folder, not the folder the app was started from), and
// accepting its proposed name saves the song there.
import { execFile } from "node:child_process";
import { mkdir, readdir, writeFile } from "node:fs/promises";
import { basename, dirname, join } from "node:path";
import { promisify } from "node:util";
import { afterEach, describe, expect, it } from "vitest";
import { canRunHost, HEADLESS_AUDIO_ENV, launchHost, type RunningHost } from "./support/host";
import { DEMO_PASSWORD, DEMO_PHONE, startService, type RunningService } from "./support/stack";

const run = promisify(execFile);
let service: RunningService | undefined;
let host: RunningHost | undefined;

afterEach(async () => {
  await host?.stop();
  await service?.stop();
  host = undefined;
  service = undefined;
});

interface Params {
  serviceUrl: string;
  phone: string;
  password: string;
  title: string;
}

/** Runs in the main window from its start. */
function downloadScript(params: Params): void {
  const ipc = (window as unknown as { __SONWICK_IPC__?: { label: string } }).__SONWICK_IPC__;
  if (!ipc || ipc.label !== "main") return;
  const report = (key: string, value: unknown) => console.log(`SONWICK-TEST ${JSON.stringify({ key, value })}`);
  localStorage.setItem("music.baseUrl", params.serviceUrl);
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
  const start = async () => {
    fill(await until("phone field", () => document.querySelector<HTMLInputElement>('input[placeholder="请输入手机号"]')), params.phone);
    fill(await until("password field", () => document.querySelector<HTMLInputElement>('input[placeholder="请输入密码"]')), params.password);
    (await until("submit", () => document.querySelector<HTMLButtonElement>('button[type="submit"]'))).click();
    const row = await until("the song's row", () =>
      [...document.querySelectorAll<HTMLElement>(".library-song-row")].find((r) => r.textContent?.includes(params.title)),
    );
    // Current without a gesture: the download needs none, and nothing has to sound.
    row.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    const bar = await until("the player bar", () => document.querySelector<HTMLElement>("footer.player-bar"));
    const download = await until("the download button", () => bar.querySelector<HTMLButtonElement>('button[aria-label="下载"]'));
    const seen: string[] = [];
    const note = () => {
      const text = bar.querySelector(".player-message")?.textContent ?? "";
      if (text && seen[seen.length - 1] !== text) seen.push(text);
    };
    new MutationObserver(note).observe(bar, { subtree: true, childList: true, characterData: true });
    download.click();
    await until("the whole song", () => seen.includes("下载中 100%"));
    report("dialog", true);
    await until("the outcome", () => seen.some((text) => !text.startsWith("下载中")), 60_000);
    const history = JSON.parse(localStorage.getItem("music.download.history") ?? "[]") as { filePath?: string }[];
    report("done", { seen, filePath: history[0]?.filePath ?? null });
  };
  void start().catch((error: unknown) => report("error", String(error)));
}

/** The X id of a visible window other than the main one (the private display holds only the host's), once there is one. */
async function dialogWindow(main: string, ms = 30_000): Promise<string> {
  const deadline = Date.now() + ms;
  for (;;) {
    const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--name", ""]).catch(() => ({ stdout: "" }));
    const other = stdout.trim().split("\n").filter((id) => id && id !== main);
    if (other.length > 0) return other[other.length - 1];
    if (Date.now() > deadline) throw new Error(`no save dialog appeared: ${stdout}`);
    await new Promise((done) => setTimeout(done, 100));
  }
}

describe.runIf(canRunHost)("downloads in the desktop host", () => {
  it("show their progress, and the save dialog starts in the music folder", async () => {
    service = await startService();
    const serviceUrl = service.url;
    let music = "";
    host = await launchHost(async (home) => {
      music = join(home, "我的音乐");
      await mkdir(music, { recursive: true });
      await mkdir(join(home, "config"), { recursive: true });
      await writeFile(join(home, "config", "user-dirs.dirs"), `XDG_MUSIC_DIR="${music}"\n`);
      const params: Params = { serviceUrl, phone: DEMO_PHONE, password: DEMO_PASSWORD, title: "远方" };
      return `(${downloadScript.toString()})(${JSON.stringify(params)});`;
    }, { ...HEADLESS_AUDIO_ENV });
    const { stdout: ids } = await run("xdotool", ["search", "--sync", "--onlyvisible", "--pid", String(host.pid)]);
    const main = ids.trim().split("\n")[0];
    await host.waitFor("dialog", 60_000);
    const dialog = await dialogWindow(main).catch((error: unknown) => {
      throw new Error(`${String(error)}\n${host?.output() ?? ""}`);
    });
    // The proposed name, accepted where the dialog opened.
    await run("xdotool", ["windowfocus", "--sync", dialog, "key", "--clearmodifiers", "Return"]);
    const done = (await host.waitFor("done", 60_000)) as { seen: string[]; filePath: string | null };
    expect(done.seen.filter((text) => text.startsWith("下载中")).every((text) => /^下载中 \d{1,3}%$/.test(text))).toBe(true);
    expect(done.seen[done.seen.length - 1]).toBe("已保存到本地");
    expect(dirname(done.filePath ?? "")).toBe(music);
    expect(await readdir(music)).toEqual([basename(done.filePath ?? "")]);
    expect(basename(done.filePath ?? "")).toMatch(/^远方\.\w+$/);
  }, 120_000);
});
