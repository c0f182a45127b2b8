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
import { canRunHost, sineWav } from "./support/host";
import { demoAccount, desktopRun, type Account } from "./support/desktop";
import type { PageKit } from "./support/page";
import { startRelay, type Relay } from "./support/relay";

const COUNT = 30;
const SINGER = "断点歌手";
const ALBUM = "断点专辑";
const titleOf = (index: number) => `断点续传${String(index).padStart(2, "0")}`;

interface Params extends Account {
  phase: "crash" | "resume";
  files: { path: string; name: string; size: number; title: string }[];
  singer: string;
  album: string;
}

/** Runs inside the main window's document, from its start, in both lives of the host. */
function crashScript(page: PageKit, params: Params) {
  // Before the page's modules read it. The second life must find it saved
  // already; setting it again there changes nothing.
  if (params.phase === "crash") localStorage.setItem("music.baseUrl", params.serviceUrl);
  const api = async (path: string) => {
    const response = await fetch(`${params.serviceUrl}${path}`, {
      headers: { Authorization: `Bearer ${localStorage.getItem("music.accessToken") ?? ""}` },
    });
    return ((await response.json()) as { data: unknown }).data;
  };
  const savedStatuses = (spaceId: number): Record<string, string> => {
    const raw = localStorage.getItem(`music.uploadQueue.${spaceId}`);
    const items = raw ? ((JSON.parse(raw) as { items: { id: string; status: string }[] }).items ?? []) : [];
    return Object.fromEntries(items.map((item) => [item.id, item.status]));
  };

  const crash = async () => {
    const spaceId = await page.signIn(params);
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
    (await page.button("上传与整理")).click();
    const view = await page.until("upload page", () => document.querySelector(".upload-page"));
    await page.until("queue", () => view.querySelectorAll(".upload-row-group").length === params.files.length);
    (await page.button("上传入库", view)).click();
    // Mid-run: some done, three in flight.
    await page.until(
      "mid-run",
      () => {
        const match = /(\d+)\/(\d+)，成功/.exec(view.querySelector(".upload-progress-text")?.textContent ?? "");
        return match && Number(match[1]) >= 8;
      },
      120_000,
    );
    const uploading = [...view.querySelectorAll(".upload-row-group")]
      .map((row, index) => (row.textContent?.includes("上传中") ? `crash-${index}` : ""))
      .filter(Boolean);
    page.report("kill", { spaceId, uploading });
    // The window stops here, as a crash would stop it, while the test waits
    // until what the next life needs is on disk and kills the host: no more
    // uploads start or finish in this life (those in flight may reach the
    // service without the page learning of it).
    const frozen = Date.now() + 120_000;
    while (Date.now() < frozen) {
      // hung until the SIGKILL
    }
  };

  const resume = async () => {
    const spaceId = await page.signIn(params);
    page.report("restored", savedStatuses(spaceId));
    (await page.button("上传与整理")).click();
    const view = await page.until("upload page", () => document.querySelector(".upload-page"));
    await page.until("queue", () => view.querySelectorAll(".upload-row-group").length > 0);
    page.report(
      "labels",
      [...view.querySelectorAll(".upload-row-group .upload-tag:not(:first-child)")].map((tag) => tag.textContent ?? ""),
    );
    (await page.button("上传入库", view)).click();
    await page.until("run done", () => view.textContent?.includes("正式上传完成："), 240_000);
    page.report("runMessage", view.querySelector(".upload-page .page-message[role=status]")?.textContent ?? "");
    const singers = (await api(`/api/singers?keyword=${encodeURIComponent(params.singer)}&pageNum=1&pageSize=100`)) as { id: number; name: string }[];
    page.report("singers", singers.map((singer) => singer.name));
    const albums = (await api(`/api/albums?keyword=${encodeURIComponent(params.album)}&pageNum=1&pageSize=100`)) as { title: string }[];
    page.report("albums", albums.map((album) => album.title));
    const songs = ((await api(`/api/songs?singerId=${singers[0]?.id}&pageNum=1&pageSize=100`)) as { list: { title: string; albumTitle?: string }[] }).list;
    page.report("songs", songs.map((song) => `${song.title}/${song.albumTitle ?? ""}`).sort());
    page.report("done", true);
  };

  return params.phase === "crash" ? crash() : resume();
}

const run = desktopRun();
let relay: Relay | undefined;
afterEach(async () => {
  await run.stop();
  await relay?.stop();
  relay = undefined;
});

describe.skipIf(!canRunHost)("desktop host upload across a crash", () => {
  it("SIGKILL mid-run, restart on the same data, resume: every song, the singer and the album exactly once", async () => {
    const service = await run.service();
    // Each connection paced at 1 MB/s, so that the run lasts long enough for
    // a kill in its middle on any machine.
    relay = await startRelay(service.url, { rate: 1_000_000 });
    const base: Params = { ...demoAccount(service), serviceUrl: relay.url, phase: "crash", files: [], singer: SINGER, album: ALBUM };
    const first = await run.host(crashScript, base, {}, {
      prepare: async (home) => {
        for (let index = 0; index < COUNT; index += 1) {
          const name = `${titleOf(index)}.wav`;
          const bytes = sineWav(40 + index, 16_000, 220 + index * 10);
          await writeFile(join(home, name), bytes);
          base.files.push({ path: join(home, name), name, size: bytes.length, title: titleOf(index) });
        }
      },
    });
    const killed = (await first.waitFor("kill", 180_000)) as { spaceId: number; uploading: string[] };
    // What the second life needs is on disk: the service's address and the queue with every item.
    await first.waitUntilStored({
      "music.baseUrl": (value) => value === relay?.url,
      [`music.uploadQueue.${killed.spaceId}`]: (value) => (JSON.parse(value ?? "{}") as { items?: unknown[] }).items?.length === COUNT,
    });
    await first.kill();
    expect(killed.uploading.length, first.output()).toBeGreaterThan(0);

    const host = await run.host(crashScript, { ...base, phase: "resume" }, {}, { home: first.home });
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
