// Import workspace upload in the real desktop host: a generated workspace
// with three sheets (one row naming a missing file), a GB18030 lyric, a
// singer avatar and an album cover is scanned and uploaded; afterwards the
// service holds the songs, the avatar, the cover and the lyric as UTF-8.
//
// The workspace reaches the page the way a restart brings it back: the
// script stores the space's saved queue with the workspace directory, and
// the page scans it again when it opens. Scanning and uploading then go
// through the page's own buttons.
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { canRunHost, sineWav } from "./support/host";
import { demoAccount, desktopRun, type Account } from "./support/desktop";
import type { PageKit } from "./support/page";

// "潮起潮落" in GB18030.
const GB18030_LINE = Buffer.from([0xb3, 0xb1, 0xc6, 0xf0, 0xb3, 0xb1, 0xc2, 0xe4]);
const PNG_1X1 = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==",
  "base64",
);
const BOM = "\uFEFF";
/** Title and length in seconds of the small songs: 16 kHz 16-bit WAV, about 5 KB, 19 KB and 59 KB. */
const SMALL_SONGS: ReadonlyArray<readonly [string, number]> = [
  ["浪花", 0.16],
  ["海风", 0.6],
  ["沙滩", 1.85],
];

async function writeWorkspace(root: string): Promise<void> {
  for (const folder of ["artists", "albums", "songs/山海乐队", "lyrics"]) await mkdir(join(root, folder), { recursive: true });
  await writeFile(join(root, "songs/山海乐队/潮汐.wav"), sineWav(3));
  await writeFile(join(root, "songs/山海乐队/灯塔.wav"), sineWav(4));
  // Small files (5–60 KB) arrive at the service in a single read.
  for (const [title, seconds] of SMALL_SONGS) await writeFile(join(root, `songs/山海乐队/${title}.wav`), sineWav(seconds));
  await writeFile(join(root, "lyrics/潮汐.lrc"), Buffer.concat([Buffer.from("[00:01.00]"), GB18030_LINE, Buffer.from("\n")]));
  await writeFile(join(root, "artists/山海乐队.png"), PNG_1X1);
  await writeFile(join(root, "albums/远行.png"), PNG_1X1);
  await writeFile(
    join(root, "音乐资料-歌曲.csv"),
    `${BOM}歌曲名,歌手名,专辑名,音频文件,歌词文件\n` +
      "潮汐,山海乐队,远行,songs/山海乐队/潮汐.wav,lyrics/潮汐.lrc\n" +
      "灯塔,山海乐队,远行,songs/山海乐队/灯塔.wav,\n" +
      SMALL_SONGS.map(([title]) => `${title},山海乐队,远行,songs/山海乐队/${title}.wav,\n`).join("") +
      "不存在,山海乐队,远行,songs/missing.wav,\n",
  );
  await writeFile(
    join(root, "音乐资料-歌手.csv"),
    `${BOM}歌手名,别名,语种,风格,地区,头像文件,简介\n山海乐队,,国语,摇滚,,artists/山海乐队.png,来自海边的乐队\n`,
  );
  await writeFile(
    join(root, "音乐资料-专辑.csv"),
    `${BOM}专辑名,歌手名,发行年份,唱片公司,风格,语种,封面文件,简介\n远行,山海乐队,2024,,,,albums/远行.png,\n`,
  );
}

interface Params extends Account {
  workspace: string;
}

/** Runs inside the main window's document, from its start. */
function uploadScript(page: PageKit, params: Params) {
  const { report, until, fill } = page;
  localStorage.setItem("music.baseUrl", params.serviceUrl);
  const button = (text: string, scope: ParentNode = document) => page.button(text, scope);
  const api = async (path: string) => {
    const response = await fetch(`${params.serviceUrl}${path}`, {
      headers: { Authorization: `Bearer ${localStorage.getItem("music.accessToken") ?? ""}` },
    });
    const text = await response.text();
    try {
      return (JSON.parse(text) as { data: unknown }).data;
    } catch {
      return text;
    }
  };

  const run = async () => {
    const spaceId = await page.signIn(params);
    localStorage.setItem(`music.uploadQueue.${spaceId}`, JSON.stringify({ items: [], workspaceDirectory: params.workspace }));

    (await button("上传与整理")).click();
    const view = await until("upload page", () => document.querySelector(".upload-page"));
    (await button("更多", view)).click();
    (await button("资料包导入", view)).click();
    await until("workspace restored", () => view.querySelector(".upload-directory")?.textContent?.includes(params.workspace));
    (await button("扫描资料包", view)).click();
    await until("scan added", () => view.textContent?.includes("资料包扫描完成，已加入 5 个音频到整理队列。"));
    report("templateError", view.querySelector(".upload-page .page-message[role=alert]")?.textContent ?? "");
    (await button("上传入库", view)).click();
    await until("run done", () => view.textContent?.includes("正式上传完成："), 60_000);
    report("runMessage", view.querySelector(".upload-page .page-message[role=status]")?.textContent ?? "");

    const singers = (await api(`/api/singers?keyword=${encodeURIComponent("山海乐队")}&pageNum=1&pageSize=100`)) as {
      id: number;
      name: string;
      avatarUrl?: string;
      language?: string;
      intro?: string;
    }[];
    report("singers", singers.map((s) => ({ name: s.name, avatar: Boolean(s.avatarUrl), language: s.language, intro: s.intro })));
    const albums = (await api(`/api/albums?keyword=${encodeURIComponent("远行")}&pageNum=1&pageSize=100`)) as {
      title: string;
      coverUrl?: string;
      publishYear?: number;
    }[];
    report("albums", albums.map((a) => ({ title: a.title, cover: Boolean(a.coverUrl), year: a.publishYear })));
    const songs = ((await api(`/api/songs?singerId=${singers[0]?.id}&pageNum=1&pageSize=100`)) as { list: { id: number; title: string; albumTitle?: string }[] }).list;
    report("songs", songs.map((s) => `${s.title}/${s.albumTitle ?? ""}`).sort());
    const tide = songs.find((s) => s.title === "潮汐");
    report("lyric", tide ? await api(`/api/songs/${tide.id}/lyric`) : null);
    report("done", true);
  };
  return run();
}

const run = desktopRun();
afterEach(() => run.stop());

describe.skipIf(!canRunHost)("desktop host import workspace upload", () => {
  it("scans a workspace with sheets, a GB18030 lyric, an avatar and a cover, and uploads it, small files too", async () => {
    const host = await run.host(uploadScript, { ...demoAccount(await run.service()), workspace: "" }, {}, {
      prepare: async (home) => {
        const workspace = join(home, "资料包 工作区");
        await writeWorkspace(workspace);
        return { workspace };
      },
    });
    await host.waitFor("done", 90_000);
    const log = host.output();
    expect(host.reports.get("templateError"), log).toBe("资料模板有 1 个问题：模板音频不存在：songs/missing.wav");
    expect(host.reports.get("runMessage"), log).toBe("正式上传完成：成功 5 首，失败 0 首。");
    expect(host.reports.get("singers"), log).toEqual([{ name: "山海乐队", avatar: true, language: "国语", intro: "来自海边的乐队" }]);
    expect(host.reports.get("albums"), log).toEqual([{ title: "远行", cover: true, year: 2024 }]);
    expect(host.reports.get("songs"), log).toEqual(
      ["潮汐/远行", "灯塔/远行", ...SMALL_SONGS.map(([title]) => `${title}/远行`)].sort(),
    );
    expect(String(host.reports.get("lyric")), log).toContain("潮起潮落");
  }, 150_000);
});
