/**
 * Scripts the tests run inside the desktop host's main window (see host.ts),
 * with the helpers they all need: reporting, waiting for a condition, typing
 * into fields, finding buttons, signing in, and reading back what the local
 * library stored. A script is a function of the helpers and its parameters;
 * it runs in the main window only, from the document's start (before the
 * page's own modules), and a failure it throws is reported as "error":
 *
 *   launchHost(() => inMainWindow(myScript, params), env);
 *
 *   function myScript(page: PageKit, params: Params) {
 *     localStorage.setItem("music.baseUrl", params.serviceUrl); // before the page reads it
 *     return (async () => {
 *       await page.signIn(params);
 *       page.report("done", ...);
 *     })();
 *   }
 *
 * Both functions are sent to the page as their source text: they may use
 * only their arguments and the page's globals.
 */

export interface PageKit {
  /** A "SONWICK-TEST {key, value}" line on the host's standard output. */
  report(key: string, value: unknown): void;
  sleep(ms: number): Promise<void>;
  /** The first truthy answer of `find` (awaited when it is a promise), asked every 50 ms; throws naming `what` after `ms`. */
  until<T>(what: string, find: () => T | null | undefined | false | Promise<T | null | undefined | false>, ms?: number): Promise<T>;
  /** Types a value into a field as a user would (React sees the input event). */
  fill(input: HTMLInputElement | HTMLTextAreaElement, value: string): void;
  /** An enabled button whose text or title is `text`, once there is one. */
  button(text: string, scope?: ParentNode, ms?: number): Promise<HTMLButtonElement>;
  /**
   * Asks the test for a real pointer click (a user gesture) at the middle of
   * the element, scrolled into view: a "click-N" report that
   * `waitServingClicks` performs.
   */
  realClick(element: HTMLElement, count?: number): Promise<void>;
  /**
   * Makes these local files (30 s each, by 测试歌手) the player's stored
   * queue, the first current, on the local page: once per window session, so
   * a reload keeps what the page made of it.
   */
  queueLocalSongs(songs: { path: string; title: string; album?: string }[], seconds?: number): void;
  /** Signs in on the sign-in page unless the session is already open; answers the current space id. */
  signIn(account: { phone: string; password: string }): Promise<number>;
  /** The local library as IndexedDB holds it (what a crash would leave), or null when nothing is stored. */
  storedLibrary(): Promise<{ count: number; currentDirectory: string } | null>;
  /** The keys of the query cache's answers as IndexedDB holds them (what the next start shows without the service). */
  storedQueryKeys(): Promise<unknown[][]>;
}

/** The helpers, made inside the page. */
export function pageKit(): PageKit {
  const report = (key: string, value: unknown) => console.log(`SONWICK-TEST ${JSON.stringify({ key, value })}`);
  const sleep = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));
  const until = async <T>(
    what: string,
    find: () => T | null | undefined | false | Promise<T | null | undefined | false>,
    ms = 60_000,
  ): Promise<T> => {
    const end = Date.now() + ms;
    for (;;) {
      const found = await find();
      if (found) return found;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}: ${document.body?.textContent?.slice(0, 400) ?? ""}`);
      await sleep(50);
    }
  };
  const fill = (input: HTMLInputElement | HTMLTextAreaElement, value: string) => {
    const prototype = input instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(prototype, "value")?.set?.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const button = (text: string, scope: ParentNode = document, ms = 60_000) =>
    until(
      `button ${text}`,
      () =>
        [...scope.querySelectorAll<HTMLButtonElement>("button")].find(
          (candidate) => (candidate.textContent?.trim() === text || candidate.title === text) && !candidate.disabled,
        ),
      ms,
    );
  const signIn = async (account: { phone: string; password: string }) => {
    const signedIn = ".library-page, .upload-page";
    const phone = await until(
      "the sign-in page or a signed-in page",
      () => document.querySelector<HTMLInputElement>('input[placeholder="请输入手机号"]') ?? document.querySelector(signedIn),
    );
    if (phone instanceof HTMLInputElement) {
      fill(phone, account.phone);
      fill(await until("the password field", () => document.querySelector<HTMLInputElement>('input[placeholder="请输入密码"]')), account.password);
      (await until("the sign-in button", () => document.querySelector<HTMLButtonElement>('button[type="submit"]'))).click();
    }
    await until("a signed-in page", () => document.querySelector(signedIn));
    return until("the current space", () => Number(localStorage.getItem("music.spaceId")) || 0);
  };
  let clicks = 0;
  const realClick = async (element: HTMLElement, count = 1) => {
    element.scrollIntoView({ block: "center" });
    await sleep(100);
    const rect = element.getBoundingClientRect();
    clicks += 1;
    report(`click-${clicks}`, { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2, count });
  };
  const storedLibrary = async () => {
    // Opening a database that does not exist would create it empty, before the app could.
    if (!(await indexedDB.databases()).some((db) => db.name === "music-local-library")) return null;
    return new Promise<{ count: number; currentDirectory: string } | null>((resolve, reject) => {
      const open = indexedDB.open("music-local-library");
      open.onerror = () => reject(open.error);
      open.onsuccess = () => {
        const db = open.result;
        if (!db.objectStoreNames.contains("meta")) {
          db.close();
          resolve(null);
          return;
        }
        const request = db.transaction("meta").objectStore("meta").get("library");
        request.onsuccess = () => {
          db.close();
          resolve((request.result as { count: number; currentDirectory: string } | undefined) ?? null);
        };
        request.onerror = () => reject(request.error);
      };
    });
  };
  const storedQueryKeys = async () => {
    if (!(await indexedDB.databases()).some((db) => db.name === "music-query-cache")) return [];
    return new Promise<unknown[][]>((resolve, reject) => {
      const open = indexedDB.open("music-query-cache");
      open.onerror = () => reject(open.error);
      open.onsuccess = () => {
        const db = open.result;
        if (!db.objectStoreNames.contains("clients")) {
          db.close();
          resolve([]);
          return;
        }
        const request = db.transaction("clients").objectStore("clients").getAll();
        request.onsuccess = () => {
          db.close();
          resolve((request.result as { queryKey?: unknown[] }[]).flatMap((record) => (record.queryKey ? [record.queryKey] : [])));
        };
        request.onerror = () => reject(request.error);
      };
    });
  };
  const queueLocalSongs = (songs: { path: string; title: string; album?: string }[], seconds = 30) => {
    if (sessionStorage.getItem("sonwick-test-queued")) return;
    sessionStorage.setItem("sonwick-test-queued", "1");
    const queue = songs.map((song) => ({
      id: song.path,
      sourceType: "local",
      title: song.title,
      ...(song.album === undefined ? {} : { albumName: song.album }),
      singerName: "测试歌手",
      duration: seconds,
      fileFormat: "wav",
      localPath: song.path,
    }));
    localStorage.setItem("music.currentPage", "local-downloads");
    localStorage.setItem(
      "music.player.snapshot",
      JSON.stringify({ currentSong: queue[0], queue, currentIndex: 0, currentTime: 0, duration: seconds, spaceId: 0, savedAt: Date.now() }),
    );
  };
  return { report, sleep, until, fill, button, realClick, queueLocalSongs, signIn, storedLibrary, storedQueryKeys };
}

/** The source that runs `script(kit, params)` in the main window from the document's start. */
export function inMainWindow<P>(script: (page: PageKit, params: P) => void | Promise<unknown>, params: P): string {
  return `(() => {
  const ipc = window.__SONWICK_IPC__;
  if (!ipc || ipc.label !== "main") return;
  const page = (${pageKit.toString()})();
  try {
    Promise.resolve((${script.toString()})(page, ${JSON.stringify(params)})).catch((error) => page.report("error", String(error)));
  } catch (error) {
    page.report("error", String(error));
  }
})();
`;
}

/**
 * The source that runs `script(kit, params, label)` in every window of the
 * host (the main window and the lyrics windows), with the window's label.
 */
export function inEveryWindow<P>(script: (page: PageKit, params: P, label: string) => void | Promise<unknown>, params: P): string {
  return `(() => {
  const ipc = window.__SONWICK_IPC__;
  if (!ipc) return;
  const page = (${pageKit.toString()})();
  try {
    Promise.resolve((${script.toString()})(page, ${JSON.stringify(params)}, ipc.label)).catch((error) => page.report("error", ipc.label + ": " + String(error)));
  } catch (error) {
    page.report("error", ipc.label + ": " + String(error));
  }
})();
`;
}
