// The singer editor's avatar crop in the real desktop host: signs in, opens
// "新建歌手", picks a generated photo, drags the crop's south-east handle with
// the real pointer, saves, and reports what happened and how long it took.
import type { Account } from "./desktop";
import { launchHost, type RunningHost } from "./host";
import { inMainWindow, type PageKit } from "./page";

export interface AvatarParams extends Account {
  /** Photo size in pixels. */
  width: number;
  height: number;
  runs: number;
  /** Time the user looks at the crop before saving. */
  pauseMs: number;
}

export interface AvatarRun {
  name: string;
  /** The crop width slider after the drag, percent. */
  cropWidth: number;
  /** Save clicked → avatar upload starting (the singer's save, crop and encode). */
  clickToUploadMs: number;
  /** The singer's save answered → avatar upload starting. */
  savedToUploadMs: number;
  /** Longest gap of a 10 ms page timer from the click to the upload. */
  longestGapMs: number;
  /** The avatar shown on the singer's card, natural size. */
  avatarSize: [number, number];
}

/** Runs inside the main window's document, from its start. */
function avatarScript(page: PageKit, params: AvatarParams) {
  const { report, until, sleep, fill } = page;
  localStorage.setItem("music.baseUrl", params.serviceUrl);
  let requests = 0;
  /** A real pointer drag between two page points, done by the test; waits until `moved` says it arrived. */
  const realDrag = async (from: { x: number; y: number }, to: { x: number; y: number }, moved: () => boolean) => {
    requests += 1;
    report(`click-${requests}`, { ...from, to });
    await until("the drag", moved, 20_000).catch(() => undefined);
    await sleep(800);
  };
  const button = (label: string, root: ParentNode = document) =>
    [...root.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.title === label || b.textContent?.trim() === label);
  const labelled = (root: ParentNode, text: string) =>
    [...root.querySelectorAll("label")].find((label) => label.textContent?.includes(text))?.querySelector("input");

  const photo = (): Promise<Blob> => {
    const canvas = document.createElement("canvas");
    canvas.width = params.width;
    canvas.height = params.height;
    const context = canvas.getContext("2d")!;
    const gradient = context.createLinearGradient(0, 0, params.width, params.height);
    gradient.addColorStop(0, "#c33");
    gradient.addColorStop(1, "#36c");
    context.fillStyle = gradient;
    context.fillRect(0, 0, params.width, params.height);
    for (let i = 0; i < 4000; i += 1) {
      context.fillStyle = `hsl(${i % 360} 70% 50%)`;
      context.fillRect((i * 7919) % params.width, (i * 104729) % params.height, 40, 40);
    }
    return new Promise((done, fail) => canvas.toBlob((blob) => (blob ? done(blob) : fail(new Error("no photo"))), "image/jpeg", 0.9));
  };

  const marks: Record<string, number> = {};
  const original = window.fetch.bind(window);
  window.fetch = async (input, init) => {
    const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
    const path = new URL(url, location.href).pathname;
    const post = (init?.method ?? "GET") === "POST";
    if (post && path.endsWith("/avatar")) marks.upload ??= performance.now();
    const answer = await original(input, init);
    if (post && path === "/api/singers") marks.saved ??= performance.now();
    return answer;
  };

  const run = async () => {
    await page.signIn(params);
    const library = await until("the library", () => document.querySelector(".library-page"));
    const tab = await until("the singers tab", () =>
      [...library.querySelectorAll<HTMLElement>('[role="tab"]')].find((t) => t.textContent?.trim() === "歌手"),
    );
    tab.click();
    const file = new File([await photo()], "photo.jpg", { type: "image/jpeg" });
    const results: unknown[] = [];
    for (let index = 0; index < params.runs; index += 1) {
      const name = `桌面头像${index + 1}`;
      (await until("新建歌手", () => button("新建歌手", library))).click();
      const dialog = await until("the dialog", () =>
        [...document.querySelectorAll<HTMLElement>('[role="dialog"]')].find(
          (d) => document.getElementById(d.getAttribute("aria-labelledby") ?? "")?.textContent?.trim() === "新建歌手",
        ),
      );
      fill(labelled(dialog, "歌手名称")!, name);
      const input = dialog.querySelector<HTMLInputElement>('input[type="file"]')!;
      const transfer = new DataTransfer();
      transfer.items.add(file);
      input.files = transfer.files;
      input.dispatchEvent(new Event("change", { bubbles: true }));
      await until("the preview", () => {
        const img = dialog.querySelector<HTMLImageElement>(".avatar-crop-frame img");
        return img && img.complete && img.naturalWidth > 0 ? img : null;
      });
      await sleep(300);
      const handle = dialog.querySelector<HTMLElement>('[data-handle="se"]')!;
      const box = handle.getBoundingClientRect();
      const from = { x: box.left + box.width / 2, y: box.top + box.height / 2 };
      const widthSlider = labelled(dialog, "裁剪宽度")!;
      await realDrag(from, { x: from.x - 60, y: from.y - 40 }, () => widthSlider.value !== "80");
      const cropWidth = Number(labelled(dialog, "裁剪宽度")!.value);
      await sleep(params.pauseMs);

      let longestGapMs = 0;
      let last = performance.now();
      const heartbeat = setInterval(() => {
        const now = performance.now();
        longestGapMs = Math.max(longestGapMs, now - last);
        last = now;
      }, 10);
      for (const key of Object.keys(marks)) delete marks[key];
      const click = performance.now();
      button("创建歌手", dialog)!.click();
      await until("the avatar upload", () => marks.upload);
      clearInterval(heartbeat);
      const card = await until("the singer's avatar", () => {
        const cardElement = [...library.querySelectorAll(".library-card")].find((c) => c.textContent?.includes(name));
        const img = cardElement?.querySelector("img");
        return img && img.complete && img.naturalWidth > 0 ? img : null;
      });
      results.push({
        name,
        cropWidth,
        clickToUploadMs: Math.round(marks.upload - click),
        savedToUploadMs: Math.round(marks.upload - marks.saved),
        longestGapMs: Math.round(longestGapMs),
        avatarSize: [card.naturalWidth, card.naturalHeight],
      });
      await sleep(500);
    }
    report("runs", results);
  };
  return run();
}

/** Starts the host with the avatar script; the caller serves its drags with `waitServingClicks("runs")`. */
export function launchAvatarHost(params: AvatarParams, env: Record<string, string | undefined> = {}): Promise<RunningHost> {
  return launchHost(() => inMainWindow(avatarScript, params), env);
}
