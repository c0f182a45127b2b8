// The real desktop host under the test run's X display: it starts on the
// sign-in page and signs in against the reference service. The script below
// runs inside its documents (see support/host.ts).
import { afterEach, describe, expect, it } from "vitest";
import { canRunHost } from "./support/host";
import { demoAccount, desktopRun, type Account } from "./support/desktop";
import type { PageKit } from "./support/page";

/** Runs inside the main window's document. */
function signInScript(page: PageKit, params: Account) {
  const { report, until } = page;
  if (localStorage.getItem("music.baseUrl") !== params.serviceUrl) {
    localStorage.setItem("music.baseUrl", params.serviceUrl);
    if (document.readyState !== "loading") location.reload();
  }
  return (async () => {
    const heading = await until("the sign-in page", () => [...document.querySelectorAll("h1")].find((h) => h.textContent === "登录Sonwick"));
    report("signInShown", heading.textContent);
    await page.signIn(params);
    const chip = await until("the user chip", () => {
      const found = document.querySelector('[title="用户中心"]');
      return found?.textContent?.includes("演示用户") ? found : null;
    });
    report("signedIn", chip.textContent);
  })();
}

const run = desktopRun();
afterEach(() => run.stop());

describe.skipIf(!canRunHost)("desktop host", () => {
  it("starts on the sign-in page and signs in against the reference service", async () => {
    const host = await run.host(signInScript, demoAccount(await run.service()));

    await host.waitFor("signedIn");
    expect(host.reports.get("error"), host.output()).toBeUndefined();
    expect(host.reports.get("signInShown"), host.output()).toBe("登录Sonwick");
    expect(String(host.reports.get("signedIn")), host.output()).toContain("演示用户");
  });
});
