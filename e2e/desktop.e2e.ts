// The real desktop host under the test run's X display: it starts on the
// sign-in page and signs in against the reference service. The script below
// runs inside its documents (see support/host.ts).
import { afterEach, describe, expect, it } from "vitest";
import { canRunHost, launchHost, type RunningHost } from "./support/host";
import { DEMO_PASSWORD, DEMO_PHONE, startService, type RunningService } from "./support/stack";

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
let host: RunningHost | undefined;

afterEach(async () => {
  await host?.stop();
  host = undefined;
  await service?.stop();
  service = undefined;
});

describe.skipIf(!canRunHost)("desktop host", () => {
  it("starts on the sign-in page and signs in against the reference service", async () => {
    service = await startService();
    const params: Params = { serviceUrl: service.url, phone: DEMO_PHONE, password: DEMO_PASSWORD };
    host = await launchHost(() => `(${signInScript.toString()})(${JSON.stringify(params)});\n`);

    await host.waitFor("signedIn");
    expect(host.reports.get("error"), host.output()).toBeUndefined();
    expect(host.reports.get("signInShown"), host.output()).toBe("登录Sonwick");
    expect(String(host.reports.get("signedIn")), host.output()).toContain("演示用户");
  });
});
