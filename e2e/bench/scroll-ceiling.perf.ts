// What scrolling costs in the desktop host without the app: a plain page of
// 3,000 table rows in a scroller laid out like the app's page (sidebar, top
// bar, player bar around it) in the 1200 x 800 window, scrolled 120 px per
// animation frame for 10 s. Modes: "table" (rows with text, as the song
// table), "blank" (the same rows without text), "short" (the table in a
// scroller 300 px high, or BENCH_SCROLL_HEIGHT), "document" (the document itself scrolls, with
// fixed bars). Under Xvfb WebKit paints every scrolled frame in software, so
// the frame rate follows the scrolled area, whatever the page does.
//
//   bash -c '. scripts/xvfb.sh; npx vitest run --config e2e/bench/vitest.bench.config.ts scroll-ceiling'
import { afterAll, describe, it } from "vitest";
import { launchHost, type RunningHost } from "../support/host";

function script(mode: string, height: number): void {
  const ipc = (window as unknown as { __SONWICK_IPC__?: { label: string } }).__SONWICK_IPC__;
  if (!ipc || ipc.label !== "main") return;
  const report = (key: string, value: unknown) => console.log(`SONWICK-TEST ${JSON.stringify({ key, value })}`);
  window.addEventListener("load", () => {
    setTimeout(() => {
      const rows = Array.from({ length: 3000 }, (_, i) => `<tr><td><div class="c"></div>第${i}首 歌曲名字很长的一首歌<br><small>歌手 ${i}</small></td><td>专辑 ${i % 50}</td><td>03:${String(i % 60).padStart(2, "0")}</td><td>5.2 MB</td></tr>`).join("");
      const style = `<style>body{margin:0;font:14px sans-serif;background:#121317;color:#eee} table{width:100%;border-collapse:collapse} td{padding:6px 10px;border-bottom:1px solid #333} .c{width:40px;height:40px;float:left;margin-right:8px;background:#334} small{color:#999}
      .side{position:fixed;left:0;top:0;bottom:0;width:220px;background:#1a1b20} .top{position:fixed;left:220px;right:0;top:0;height:60px;background:#16171c} .bar{position:fixed;left:0;right:0;bottom:0;height:80px;background:#1c1d22}
      .grid{display:grid;grid-template-columns:220px 1fr;height:100vh} .col{display:flex;flex-direction:column;min-height:0} .host{flex:1;overflow:auto;min-height:0}</style>`;
      if (mode === "blank") {
        const blank = Array.from({ length: 3000 }, (_, i) => `<tr><td style="height:40px;background:${i % 2 ? "#15161a" : "#121317"}"></td></tr>`).join("");
        document.documentElement.innerHTML = `<head>${style}</head><body><div class="grid"><div style="background:#1a1b20"></div><div class="col"><div style="height:60px;background:#16171c"></div><div class="host"><table>${blank}</table></div><div style="height:80px;background:#1c1d22"></div></div></div></body>`;
      } else if (mode === "short") {
        document.documentElement.innerHTML = `<head>${style}</head><body><div class="grid"><div style="background:#1a1b20"></div><div class="col"><div style="height:60px;background:#16171c"></div><div class="host" style="flex:none;height:${height}px"><table>${rows}</table></div><div style="flex:1;background:#1c1d22"></div></div></div></body>`;
      } else if (mode === "table") {
        document.documentElement.innerHTML = `<head>${style}</head><body><div class="grid"><div style="background:#1a1b20"></div><div class="col"><div style="height:60px;background:#16171c"></div><div class="host"><table>${rows}</table></div><div style="height:80px;background:#1c1d22"></div></div></div></body>`;
      } else {
        document.documentElement.innerHTML = `<head>${style}</head><body><div class="side"></div><div class="top"></div><div style="margin:60px 0 80px 220px"><table>${rows}</table></div><div class="bar"></div></body>`;
      }
      const scroller = mode !== "document" ? (document.querySelector(".host") as HTMLElement) : (document.scrollingElement as HTMLElement);
      setTimeout(() => {
        const frames: number[] = [];
        const start = performance.now();
        const step = (now: number) => {
          frames.push(now);
          scroller.scrollTop += 120;
          if (now - start < 10000 && scroller.scrollTop + scroller.clientHeight < scroller.scrollHeight - 1) requestAnimationFrame(step);
          else report("done", { fps: Math.round(frames.length / ((performance.now() - start) / 1000)) });
        };
        requestAnimationFrame(step);
      }, 1000);
    }, 1500);
  });
}

describe("scrolling a plain page in the desktop host", () => {
  let host: RunningHost | undefined;
  afterAll(async () => host?.stop());
  it.each((process.env.BENCH_SCROLL_MODES ?? "table,blank,short,document").split(","))("%s", async (mode) => {
    host = await launchHost(() => `(${script.toString()})(${JSON.stringify(mode)}, ${Number(process.env.BENCH_SCROLL_HEIGHT ?? 300)});`);
    console.log(`scrollCeiling ${mode}: ${JSON.stringify(await host.waitFor("done", 60_000))}`);
    await host.stop();
    host = undefined;
  }, 120_000);
});
