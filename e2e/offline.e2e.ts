import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startStack, type Stack } from "./support/stack";

const OUTAGE_TEXT = "服务器暂时无法连接，正在显示上次同步的内容。";

let stack: Stack;

beforeAll(async () => {
  stack = await startStack();
  await stack.page.goto(stack.appUrl);
  await stack.signIn();
  await stack.page.locator(".library-song-row", { hasText: "清晨的风" }).waitFor();
});

afterAll(async () => {
  await stack?.close();
});

/** True once the library's first page is in the stored query cache. */
function libraryStored(): Promise<boolean> {
  return new Promise((resolve) => {
    const open = indexedDB.open("music-query-cache");
    // Looking must not create the database: the page creates it with its store.
    open.onupgradeneeded = () => open.transaction?.abort();
    open.onerror = () => resolve(false);
    open.onsuccess = () => {
      const database = open.result;
      if (!database.objectStoreNames.contains("clients")) {
        database.close();
        resolve(false);
        return;
      }
      const all = database.transaction("clients").objectStore("clients").getAll();
      all.onerror = () => resolve(false);
      all.onsuccess = () => {
        database.close();
        const records = all.result as { queryKey?: unknown[] }[];
        resolve(records.some((record) => record.queryKey?.[0] === "cloud" && record.queryKey[1] === "songs"));
      };
    };
  });
}

describe("an outage of the service in browser preview", () => {
  it("a reload without the service shows the last library with the notice; back, the notice goes and the list is read again", async () => {
    const { page } = stack;
    await expect.poll(() => page.evaluate(libraryStored), { timeout: 10_000 }).toBe(true);
    await stack.stopService();

    await page.reload();
    await page.locator(".library-song-row", { hasText: "清晨的风" }).waitFor();
    const notice = page.getByText(OUTAGE_TEXT);
    await notice.waitFor();
    expect(await page.getByText(OUTAGE_TEXT).count()).toBe(1);
    expect(await page.locator(".library-error-text").count()).toBe(0);
    // A write is not held back: it fails at once with its own text.
    await page.locator(".library-song-row", { hasText: "清晨的风" }).getByRole("button", { name: /^(取消)?收藏$/ }).click();
    await page.getByText("无法连接服务器，请检查服务端是否启动、服务器地址是否正确").first().waitFor();

    await stack.restartService();
    const reread = page.waitForResponse((response) => response.url().includes("/api/songs?") && response.ok());
    await page.getByRole("button", { name: "重试" }).click();
    await notice.waitFor({ state: "detached" });
    await reread;
    await page.locator(".library-song-row", { hasText: "清晨的风" }).waitFor();
  });
});
