// Cloud playback over a slow link in browser preview (figures, not
// pass/fail). Chromium reaches the reference service through the throttling
// relay of support/relay.ts at 10 Mbit/s with a 60 ms round trip; three
// 20 MB FLAC songs are uploaded to it. Browser preview downloads each song
// whole (an <audio> element cannot send the bearer header), fetches the
// next one ahead and keeps the last ones in memory. Measured in the page,
// from the real double click's (or "下一曲" press's) event time to the first
// moment an element of the player plays the song with its position above 0
// (polled every 4 ms):
//
// - first sound of a song never played (its whole download);
// - "下一曲" after 30 s of play (the next song was fetched ahead);
// - after another 30 s, a replay of the first song (kept in memory), and the
//   stream bytes the relay passed meanwhile.
//
//   npm run build
//   npx vitest run --config e2e/bench/vitest.bench.config.ts preview-streaming
import { execFile } from "node:child_process";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import type { Page } from "playwright-core";
import { afterAll, describe, it } from "vitest";
import { startRelay, type Relay } from "../support/relay";
import { startStack, type Stack } from "../support/stack";
import { seedSongs } from "./streaming-seed";

const run = promisify(execFile);
const repoRoot = resolve(fileURLToPath(new URL("../..", import.meta.url)));
const LINK = { name: "10 Mbit/s, 60 ms", rate: 10e6 / 8, delay: 30 };
const TITLES = ["预览链路 甲", "预览链路 乙", "预览链路 丙"];
const PLAY_SECONDS = 30;
const figures: Record<string, unknown> = {};

/** Milliseconds from the last press the page saw to the moment the song sounds. */
async function soundAfterPress(page: Page, title: string): Promise<number> {
  return page.evaluate(
    async ({ title }) => {
      const pressedAt = (window as unknown as { __lastPress: number }).__lastPress;
      const end = performance.now() + 120_000;
      for (;;) {
        const shown = document.querySelector(".player-bar .player-title")?.textContent ?? "";
        const sounding = [...document.querySelectorAll<HTMLAudioElement>(".player-bar audio")].some(
          (audio) => !audio.paused && audio.currentTime > 0,
        );
        if (shown === title && sounding) return performance.now() - pressedAt;
        if (performance.now() > end) throw new Error(`${title} did not sound`);
        await new Promise((done) => setTimeout(done, 4));
      }
    },
    { title },
  );
}

async function counts(relay: Relay): Promise<{ streamBytes: number }> {
  return (await (await fetch(`${relay.control}/counts`)).json()) as { streamBytes: number };
}

afterAll(async () => {
  const folder = join(repoRoot, "build/bench");
  await mkdir(folder, { recursive: true });
  await writeFile(join(folder, "preview-streaming.json"), `${JSON.stringify(figures, null, 2)}\n`);
  console.log(`PREVIEW-STREAMING-BENCH ${JSON.stringify(figures, null, 2)}`);
});

describe("cloud playback over a slow link, browser preview", () => {
  it(LINK.name, async () => {
    const folder = await mkdtemp(join(tmpdir(), "sonwick-bench-preview-"));
    let stack: Stack | undefined;
    let relay: Relay | undefined;
    try {
      const file = join(folder, "song.flac");
      await run("ffmpeg", ["-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "anoisesrc=d=185:c=pink:r=44100:a=0.3", "-ac", "2", "-c:a", "flac", "-y", file]);
      stack = await startStack();
      await seedSongs(stack.serviceUrl, file, [...TITLES].reverse());
      relay = await startRelay(stack.serviceUrl, { rate: LINK.rate, delay: LINK.delay });
      const page = stack.page;
      await stack.context.addInitScript((url: string) => {
        localStorage.setItem("music.baseUrl", url);
        for (const type of ["dblclick", "click"]) {
          document.addEventListener(type, (event) => ((window as unknown as { __lastPress: number }).__lastPress = event.timeStamp), { capture: true });
        }
      }, relay.url);
      await page.goto(stack.appUrl);
      await stack.signIn();
      const row = (title: string) => page.locator(".library-page .library-song-row", { hasText: title }).first();
      await row(TITLES[0]).waitFor({ timeout: 60_000 });

      await row(TITLES[0]).dblclick();
      const firstSound = await soundAfterPress(page, TITLES[0]);

      await page.waitForTimeout(PLAY_SECONDS * 1000);
      await page.locator('.player-bar button[aria-label="下一曲"]').click();
      const nextSound = await soundAfterPress(page, TITLES[1]);

      await page.waitForTimeout(PLAY_SECONDS * 1000);
      const before = await counts(relay);
      await row(TITLES[0]).dblclick();
      const replaySound = await soundAfterPress(page, TITLES[0]);
      const after = await counts(relay);

      figures[LINK.name] = {
        firstSoundMs: Math.round(firstSound),
        nextAfter30sMs: Math.round(nextSound),
        replayMs: Math.round(replaySound),
        replayStreamBytes: after.streamBytes - before.streamBytes,
      };
    } finally {
      await relay?.stop();
      await stack?.close();
      await rm(folder, { recursive: true, force: true });
    }
  });
});
