// Links out of the app in the real desktop host: a web link the user clicks
// opens in the system's browser (here a stand-in registered as the desktop's
// https handler, which writes down the address it was given), not in the
// window; a script's own navigation to the web is refused and opens nothing.
import { chmod, mkdir, readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { canRunHost, launchHost, type RunningHost } from "./support/host";

let host: RunningHost | undefined;

afterEach(async () => {
  await host?.stop();
  host = undefined;
});

/** Runs in the main window from its start. */
function linkScript(): void {
  const ipc = (window as unknown as { __SONWICK_IPC__?: { label: string } }).__SONWICK_IPC__;
  if (!ipc || ipc.label !== "main") return;
  const report = (key: string, value: unknown) => console.log(`SONWICK-TEST ${JSON.stringify({ key, value })}`);
  const until = async <T,>(what: string, find: () => T | null | undefined | false, ms = 30_000): Promise<T> => {
    const end = Date.now() + ms;
    for (;;) {
      const found = find();
      if (found) return found;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await new Promise((done) => setTimeout(done, 50));
    }
  };
  void (async () => {
    try {
      await until("the player bar", () => document.querySelector("footer.player-bar"));
      // Without the user's click: refused, no browser.
      location.href = "https://example.com/by-script";
      const link = document.createElement("a");
      link.href = "https://example.com/clicked?x=1";
      link.textContent = "外部链接";
      link.style.cssText = "position:fixed;left:300px;top:300px;z-index:9999;padding:20px;background:#fff";
      document.body.appendChild(link);
      link.addEventListener("click", (event) => report("clicked", event.isTrusted));
      const box = link.getBoundingClientRect();
      report("click-1", { x: box.left + box.width / 2, y: box.top + box.height / 2 });
    } catch (error) {
      report("error", String(error));
    }
  })();
}

describe.runIf(canRunHost)("links in the desktop host", () => {
  it("open a clicked web link in the system's browser, and a script's navigation nowhere", async () => {
    let opened = "";
    host = await launchHost(async (home) => {
      opened = join(home, "opened.txt");
      const browser = join(home, "browser.sh");
      await writeFile(browser, `#!/bin/sh\necho "$1" >> "${opened}"\n`);
      await chmod(browser, 0o755);
      await mkdir(join(home, "data", "applications"), { recursive: true });
      await writeFile(
        join(home, "data", "applications", "test-browser.desktop"),
        `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${browser} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
      );
      await mkdir(join(home, "config"), { recursive: true });
      await writeFile(
        join(home, "config", "mimeapps.list"),
        "[Default Applications]\nx-scheme-handler/https=test-browser.desktop\nx-scheme-handler/http=test-browser.desktop\n",
      );
      return `(${linkScript.toString()})();`;
    });
    expect(await host.waitServingClicks("clicked", 60_000)).toBe(true);
    const deadline = Date.now() + 20_000;
    let written = "";
    while (!written.includes("clicked")) {
      written = await readFile(opened, "utf8").catch(() => "");
      if (Date.now() > deadline) throw new Error(`the browser was not started: ${JSON.stringify([...host.reports])}`);
      await new Promise((done) => setTimeout(done, 100));
    }
    expect(written.trim().split("\n")).toEqual(["https://example.com/clicked?x=1"]);
    expect(host.output()).toContain("navigation refused: https://example.com/by-script");
  });
});
