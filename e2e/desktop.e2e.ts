// The real desktop host under the test run's X display: it starts on the
// sign-in page and signs in against the reference service. The host injects
// the script named by SONWICK_TEST_SCRIPT into its documents; the script
// reports progress as "SONWICK-TEST {json}" lines on standard output.
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdtemp, readFile, readdir, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, describe, expect, it } from "vitest";
import { DEMO_PASSWORD, DEMO_PHONE, startService, type RunningService } from "./support/stack";

const repoRoot = resolve(fileURLToPath(new URL("..", import.meta.url)));
const hostBinary = resolve(repoRoot, process.env.SONWICK_HOST_BIN ?? "build/cmake/host/sonwick");
const canRun = Boolean(process.env.DISPLAY) && existsSync(hostBinary);

interface Params {
  serviceUrl: string;
  phone: string;
  password: string;
}

/** Runs inside the main window's document. */
function signInScript(params: Params): void {
  const ipc = (window as unknown as { __SONWICK_IPC__?: { label: string } }).__SONWICK_IPC__;
  if (!ipc || ipc.label !== "main") return;
  const report = (key: string, value: unknown) => console.log(`SONWICK-TEST ${JSON.stringify({ key, value })}`);
  if (localStorage.getItem("music.baseUrl") !== params.serviceUrl) {
    localStorage.setItem("music.baseUrl", params.serviceUrl);
    if (document.readyState !== "loading") location.reload();
  }
  const until = async <T>(find: () => T | null | undefined, ms = 20_000): Promise<T> => {
    const end = Date.now() + ms;
    for (;;) {
      const found = find();
      if (found) return found;
      if (Date.now() > end) throw new Error("timed out");
      await new Promise((done) => setTimeout(done, 100));
    }
  };
  const fill = (input: HTMLInputElement, value: string) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set?.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const run = async () => {
    const heading = await until(() => [...document.querySelectorAll("h1")].find((h) => h.textContent === "登录Sonwick"));
    report("signInShown", heading.textContent);
    fill(await until(() => document.querySelector<HTMLInputElement>('input[placeholder="请输入手机号"]')), params.phone);
    fill(await until(() => document.querySelector<HTMLInputElement>('input[placeholder="请输入密码"]')), params.password);
    (await until(() => document.querySelector<HTMLButtonElement>('button[type="submit"]'))).click();
    const chip = await until(() => {
      const found = document.querySelector('[title="用户中心"]');
      return found?.textContent?.includes("演示用户") ? found : null;
    });
    report("signedIn", chip.textContent);
  };
  const start = () => void run().catch((error: unknown) => report("error", String(error)));
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
}

let service: RunningService | undefined;
let host: ChildProcess | undefined;
let home: string | undefined;

/** Helpers the desktop session started under the test's own folder (the accessibility bus). */
async function stopLeftovers(folder: string): Promise<void> {
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const command = await readFile(`/proc/${entry}/cmdline`, "utf8");
      if (command.includes(folder)) process.kill(Number(entry), "SIGTERM");
    } catch {
      // gone already
    }
  }
}

afterEach(async () => {
  if (host && host.exitCode === null && host.pid) process.kill(-host.pid, "SIGKILL");
  if (home) await stopLeftovers(home);
  await service?.stop();
  if (home) await rm(home, { recursive: true, force: true });
});

describe.skipIf(!canRun)("desktop host", () => {
  it("starts on the sign-in page and signs in against the reference service", async () => {
    service = await startService();
    home = await mkdtemp(join(tmpdir(), "sonwick-e2e-host-"));
    const params: Params = { serviceUrl: service.url, phone: DEMO_PHONE, password: DEMO_PASSWORD };
    const script = join(home, "sign-in.js");
    await writeFile(script, `(${signInScript.toString()})(${JSON.stringify(params)});\n`);

    const reports = new Map<string, unknown>();
    let output = "";
    host = spawn(hostBinary, [], {
      detached: true,
      stdio: ["ignore", "pipe", "pipe"],
      env: {
        ...process.env,
        SONWICK_TEST_SCRIPT: script,
        NO_AT_BRIDGE: "1",
        GTK_A11Y: "none",
        XDG_DATA_HOME: join(home, "data"),
        XDG_CACHE_HOME: join(home, "cache"),
        XDG_CONFIG_HOME: join(home, "config"),
      },
    });
    const collect = (chunk: Buffer) => {
      output += chunk.toString();
      for (const match of output.matchAll(/SONWICK-TEST (\{.*\})/g)) {
        const record = JSON.parse(match[1]) as { key: string; value: unknown };
        if (!reports.has(record.key)) reports.set(record.key, record.value);
      }
    };
    host.stdout?.on("data", collect);
    host.stderr?.on("data", collect);

    const deadline = Date.now() + 45_000;
    while (!reports.has("signedIn") && !reports.has("error") && Date.now() < deadline) {
      await new Promise((done) => setTimeout(done, 200));
    }
    expect(reports.get("error"), output).toBeUndefined();
    expect(reports.get("signInShown"), output).toBe("登录Sonwick");
    expect(String(reports.get("signedIn")), output).toContain("演示用户");
  });
});
