// A crash in the middle of an upload run, in the real desktop host: 30 local
// files of one new singer and one new album are uploading three at a time
// (through a relay that paces each connection, support/relay.ts) when the
// host is killed with SIGKILL. Started again on the same data, the
// queue is back with the items that were uploading as ready; resuming
// uploads the rest, and the service holds every song, the singer and the
// album exactly once.
//
// The files reach the queue as a restart brings them back: the first script
// stores the space's saved queue before it opens the page.
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { canRunHost, launchHost, sineWav, type RunningHost } from "./support/host";
import { startRelay, type Relay } from "./support/relay";
import { DEMO_PASSWORD, DEMO_PHONE, startService, type RunningService } from "./support/stack";

const COUNT = 30;
const SINGER = "断点歌手";
const ALBUM = "断点专辑";
const titleOf = (index: number) => `断点续传${String(index).padStart(2, "0")}`;

interface Params {
  phase: "crash" | "resume";
  serviceUrl: string;
  phone: string;
  password: string;
  files: { path: string; name: string; size: number; title: string }[];
  singer: string;
  album: string;
}

/** Runs inside the main window's document, from its start, in both lives of the host. */
function crashScript(params: Params): void {
  const ipc = (window as unknown as { __SONWICK_IPC__?: { label: string } }).__SONWICK_IPC__;
  if (!ipc || ipc.label !== "main") return;
  const report = (key: string, value: unknown) => console.log(`SONWICK-TEST ${JSON.stringify({ key, value })}`);
  // Before the page's modules read it. The second life must find it saved
  // already; setting it again there changes nothing.
  if (params.phase === "crash") localStorage.setItem("music.baseUrl", params.serviceUrl);
  const until = async <T>(what: string, find: () => T | null | undefined | false, ms = 60_000): Promise<T> => {
    const end = Date.now() + ms;
    for (;;) {
      const found = find();
      if (found) return found;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}: ${document.body?.textContent?.slice(0, 400) ?? ""}`);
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
  const api = async (path: string) => {
    const response = await fetch(`${params.serviceUrl}${path}`, {
      headers: { Authorization: `Bearer ${localStorage.getItem("music.accessToken") ?? ""}` },
    });
    return ((await response.json()) as { data: unknown }).data;
  };
  const signIn = async () => {
    const phone = await until(
      "sign-in or library",
      () =>
        document.querySelector<HTMLInputElement>('input[placeholder="请输入手机号"]') ??
        document.querySelector(".library-page, .upload-page"),
    );
    if (phone instanceof HTMLInputElement) {
      fill(phone, params.phone);
      fill(await until("password", () => document.querySelector<HTMLInputElement>('input[placeholder="请输入密码"]')), params.password);
      (await until("submit", () => document.querySelector<HTMLButtonElement>('button[type="submit"]'))).click();
    }
    await until("a signed-in page", () => document.querySelector(".library-page, .upload-page"));
    return until("space", () => Number(localStorage.getItem("music.spaceId")) || 0);
  };
  const savedStatuses = (spaceId: number): Record<string, string> => {
    const raw = localStorage.getItem(`music.uploadQueue.${spaceId}`);
    const items = raw ? ((JSON.parse(raw) as { items: { id: string; status: string }[] }).items ?? []) : [];
    return Object.fromEntries(items.map((item) => [item.id, item.status]));
  };

  const crash = async () => {
    const spaceId = await signIn();
    const items = params.files.map((file, index) => ({
      id: `crash-${index}`,
      filePath: file.path,
      fileName: file.name,
      fileSize: file.size,
      modifiedAt: 0,
      fileFormat: "wav",
      title: file.title,
      singer: params.singer,
      album: params.album,
      lyricPath: "",
      source: "songs",
      status: "ready",
      action: "create",
      actionReason: "",
      allowDuplicate: false,
    }));
    localStorage.setItem(`music.uploadQueue.${spaceId}`, JSON.stringify({ items }));
    (await button("上传与整理")).click();
    const page = await until("upload page", () => document.querySelector(".upload-page"));
    await until("queue", () => page.querySelectorAll(".upload-row-group").length === params.files.length);
    (await button("上传入库", page)).click();
    // Mid-run: some done, three in flight.
    await until(
      "mid-run",
      () => {
        const match = /(\d+)\/(\d+)，成功/.exec(page.querySelector(".upload-progress-text")?.textContent ?? "");
        return match && Number(match[1]) >= 8;
      },
      120_000,
    );
    const uploading = [...page.querySelectorAll(".upload-row-group")]
      .map((row, index) => (row.textContent?.includes("上传中") ? `crash-${index}` : ""))
      .filter(Boolean);
    report("kill", { spaceId, uploading });
  };

  const resume = async () => {
    const spaceId = await signIn();
    report("restored", savedStatuses(spaceId));
    (await button("上传与整理")).click();
    const page = await until("upload page", () => document.querySelector(".upload-page"));
    await until("queue", () => page.querySelectorAll(".upload-row-group").length > 0);
    report(
      "labels",
      [...page.querySelectorAll(".upload-row-group .upload-tag:not(:first-child)")].map((tag) => tag.textContent ?? ""),
    );
    (await button("上传入库", page)).click();
    await until("run done", () => page.textContent?.includes("正式上传完成："), 240_000);
    report("runMessage", page.querySelector(".upload-line[role=status]")?.textContent ?? "");
    const singers = (await api(`/api/singers?keyword=${encodeURIComponent(params.singer)}&pageNum=1&pageSize=100`)) as { id: number; name: string }[];
    report("singers", singers.map((singer) => singer.name));
    const albums = (await api(`/api/albums?keyword=${encodeURIComponent(params.album)}&pageNum=1&pageSize=100`)) as { title: string }[];
    report("albums", albums.map((album) => album.title));
    const songs = ((await api(`/api/songs?singerId=${singers[0]?.id}&pageNum=1&pageSize=100`)) as { list: { title: string; albumTitle?: string }[] }).list;
    report("songs", songs.map((song) => `${song.title}/${song.albumTitle ?? ""}`).sort());
    report("done", true);
  };

  const start = () => void (params.phase === "crash" ? crash() : resume()).catch((error: unknown) => report("error", String(error)));
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
}

let service: RunningService | undefined;
let host: RunningHost | undefined;
let relay: Relay | undefined;

afterEach(async () => {
  await host?.stop();
  await relay?.stop();
  await service?.stop();
  host = undefined;
  relay = undefined;
  service = undefined;
});

describe.skipIf(!canRunHost)("desktop host upload across a crash", () => {
  it("SIGKILL mid-run, restart on the same data, resume: every song, the singer and the album exactly once", async () => {
    service = await startService();
    // Each connection paced at 1 MB/s, so that the run lasts long enough for
    // a kill in its middle on any machine.
    relay = await startRelay(service.url, { rate: 1_000_000 });
    const base: Omit<Params, "phase"> = {
      serviceUrl: relay.url,
      phone: DEMO_PHONE,
      password: DEMO_PASSWORD,
      files: [],
      singer: SINGER,
      album: ALBUM,
    };
    const first = await launchHost(async (home) => {
      for (let index = 0; index < COUNT; index += 1) {
        const name = `${titleOf(index)}.wav`;
        const bytes = sineWav(40 + index, 16_000, 220 + index * 10);
        await writeFile(join(home, name), bytes);
        base.files.push({ path: join(home, name), name, size: bytes.length, title: titleOf(index) });
      }
      return `(${crashScript.toString()})(${JSON.stringify({ ...base, phase: "crash" })});\n`;
    });
    host = first;
    const killed = (await first.waitFor("kill", 180_000)) as { spaceId: number; uploading: string[] };
    await first.kill();
    expect(killed.uploading.length, first.output()).toBeGreaterThan(0);

    host = await launchHost(() => `(${crashScript.toString()})(${JSON.stringify({ ...base, phase: "resume" })});\n`, {}, { home: first.home });
    await host.waitFor("done", 300_000);
    const log = host.output();
    const restored = host.reports.get("restored") as Record<string, string>;
    expect(Object.keys(restored), log).toHaveLength(COUNT);
    expect(Object.values(restored), log).not.toContain("uploading");
    for (const id of killed.uploading) expect(["ready", "uploaded"], `${id} ${log}`).toContain(restored[id]);
    expect(host.reports.get("labels"), log).not.toContain("上传中");
    expect(String(host.reports.get("runMessage")), log).toMatch(/^正式上传完成：成功 \d+ 首，失败 0 首。$/);
    expect(host.reports.get("singers"), log).toEqual([SINGER]);
    expect(host.reports.get("albums"), log).toEqual([ALBUM]);
    expect(host.reports.get("songs"), log).toEqual(Array.from({ length: COUNT }, (_, index) => `${titleOf(index)}/${ALBUM}`));
  }, 600_000);
});
