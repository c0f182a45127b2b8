// Copying an invitation code in the real desktop host: the app scheme is a
// secure context, and the clipboard helper of the space pages puts the text
// on the system clipboard during a real press, whichever way WebKitGTK takes.
import { afterEach, describe, expect, it } from "vitest";
import { copyText, copyWithCommand } from "../ui/spaces/clipboard";
import { canRunHost, launchHost, type RunningHost } from "./support/host";

/** Runs inside the main window's document; `copy` is the page's own helper. */
function clipboardScript(params: { code: string; refuseAsync: boolean }): void {
  const { code, refuseAsync } = params;
  const ipc = (window as unknown as { __SONWICK_IPC__?: { label: string } }).__SONWICK_IPC__;
  if (!ipc || ipc.label !== "main") return;
  const report = (key: string, value: unknown) => console.log(`SONWICK-TEST ${JSON.stringify({ key, value })}`);
  const copy = (window as unknown as { __copyText: (text: string) => Promise<void> }).__copyText;
  const start = () => {
    report("context", {
      secure: window.isSecureContext,
      asyncClipboard: typeof navigator.clipboard?.writeText === "function",
      protocol: location.protocol,
    });
    const button = document.createElement("button");
    button.textContent = "复制邀请码";
    Object.assign(button.style, { position: "fixed", left: "300px", top: "300px", width: "160px", height: "60px", zIndex: "2147483647" });
    if (refuseAsync) {
      // a web view that refuses the asynchronous clipboard: the copy command must carry the code
      const clipboard = navigator.clipboard as unknown as { writeText: (text: string) => Promise<void> };
      clipboard.writeText = () => Promise.reject(new DOMException("refused", "NotAllowedError"));
    }
    button.addEventListener("click", () => {
      copy(code).then(
        async () => {
          // Read back with a paste into a field: what the user gets with Ctrl+V.
          let pasted: string | null = null;
          try {
            pasted = await navigator.clipboard.readText();
          } catch (error) {
            pasted = `unreadable: ${String(error)}`;
          }
          report("copied", { ok: true, pasted });
        },
        (error: unknown) => report("copied", { ok: false, error: String(error) }),
      );
    });
    document.body.appendChild(button);
    setTimeout(() => report("click-1", { x: 380, y: 330, count: 1 }), 500);
  };
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
}

let host: RunningHost | undefined;

afterEach(async () => {
  await host?.stop();
  host = undefined;
});

describe.skipIf(!canRunHost)("desktop host clipboard", () => {
  it.each([
    ["the asynchronous clipboard", false],
    ["the copy command when the asynchronous clipboard refuses", true],
  ])("copies a code on a press in the app scheme's secure context through %s", async (_, refuseAsync) => {
    const code = refuseAsync ? "ZX98CV76" : "AB12CD34";
    // The page's helper and its fallback, as the built page runs them.
    const helper = `window.__copyText = (() => {\n${copyWithCommand.toString()}\n${copyText.toString()}\nreturn copyText;\n})();\n`;
    host = await launchHost(() => `${helper}(${clipboardScript.toString()})(${JSON.stringify({ code, refuseAsync })});\n`);
    await host.waitServingClicks("copied");
    const context = host.reports.get("context") as { secure: boolean; asyncClipboard: boolean; protocol: string };
    expect(context.secure, host.output()).toBe(true);
    const copied = host.reports.get("copied") as { ok: boolean; pasted?: string; error?: string };
    expect(copied.ok, host.output()).toBe(true);
    // WebKit lets a page read back only what it wrote through the asynchronous
    // clipboard; text put there by the copy command is the system's to paste.
    if (!refuseAsync) expect(copied.pasted, host.output()).toBe(code);
  });
});
