// The measurements taken inside the app's document. One function, run the
// same way in Chromium (browser preview, through page.evaluate) and in the
// desktop host (injected through SONWICK_TEST_SCRIPT), so the figures of the
// two engines come from the same code. It must stay self-contained: it is
// turned into source text.

export interface InPageParams {
  phone: string;
  password: string;
  /** Title of the 10 MB song. */
  bigTitle: string;
  /** Title of a short song played between two runs, so each run downloads afresh. */
  otherTitle: string;
  playRuns: number;
  renderRuns: number;
  /**
   * Double clicks by real pointer events the test performs (the desktop
   * host: WebKit lets only a user gesture start audible playback), asked for
   * with "SONWICK-TEST" reports "click-1", "click-2", ... of {x, y, count}.
   * Otherwise the double click is dispatched in the page.
   */
  realClicks: boolean;
}

export interface Timing {
  /** Double click to the media element's `playing` event, ms. */
  playing: number;
  /** Double click to the first moment currentTime > 0 (polled every 4 ms), ms. */
  firstTime: number;
}

export interface InPageResult {
  userAgent: string;
  /** Sign-in click to the library showing its full page of rows, ms. */
  signInToRows: number;
  songRows: number;
  singerCards: number;
  /** Tab click to all singer cards painted; the first visit fetches the list. */
  singersFirst: number;
  singers: number[];
  /** Tab click to all song rows painted, list cached. */
  songs: number[];
  play: Timing[];
}

export async function benchInPage(params: InPageParams): Promise<InPageResult> {
  const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));
  const frame = () => new Promise<number>((done) => requestAnimationFrame(() => done(performance.now())));
  const until = async <T>(what: string, find: () => T | null | undefined | false, ms = 30_000): Promise<T> => {
    const end = Date.now() + ms;
    for (;;) {
      const found = find();
      if (found) return found;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await sleep(20);
    }
  };
  /** Time of the first frame at which the condition holds, checked every frame. */
  const paintedWhen = async (what: string, holds: () => boolean, ms = 30_000): Promise<number> => {
    const end = performance.now() + ms;
    for (;;) {
      const at = await frame();
      if (holds()) return at;
      if (at > end) throw new Error(`timed out waiting for ${what}`);
    }
  };
  const fill = (input: HTMLInputElement, value: string) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set?.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const count = (selector: string) => document.querySelectorAll(selector).length;
  const tab = (label: string) =>
    [...document.querySelectorAll<HTMLButtonElement>('.library-tabs [role="tab"]')].find((t) => t.textContent === label);
  const row = (title: string) =>
    [...document.querySelectorAll<HTMLElement>(".library-song-row")].find(
      (r) => r.querySelector(".library-song-title span")?.textContent?.trim() === title,
    );

  // Sign in (when the sign-in page shows) and wait for the full page of rows.
  const phone = await until("library or sign-in", () =>
    document.querySelector<HTMLInputElement>('input[placeholder="请输入手机号"]') ?? document.querySelector(".library-page"),
  );
  let signInToRows = 0;
  if (phone instanceof HTMLInputElement) {
    fill(phone, params.phone);
    fill(await until("password", () => document.querySelector<HTMLInputElement>('input[placeholder="请输入密码"]')), params.password);
    const submit = await until("submit", () => document.querySelector<HTMLButtonElement>('button[type="submit"]'));
    const start = performance.now();
    submit.click();
    signInToRows = (await paintedWhen("song rows", () => count(".library-song-row") >= 50)) - start;
  }
  await until("song rows", () => count(".library-song-row") >= 50);
  const songRows = count(".library-song-row");

  // Library render: singers then songs, alternately.
  const singers: number[] = [];
  const songs: number[] = [];
  let singerCards = 0;
  for (let run = 0; run <= params.renderRuns; run += 1) {
    await sleep(150);
    let start = performance.now();
    (await until("singers tab", () => tab("歌手"))).click();
    const singersAt = await paintedWhen("singer cards", () => count(".library-card-singer") >= 100);
    singers.push(singersAt - start);
    singerCards = count(".library-card-singer");
    await sleep(150);
    start = performance.now();
    (await until("songs tab", () => tab("歌曲"))).click();
    const songsAt = await paintedWhen("song rows", () => count(".library-song-row") >= 50);
    songs.push(songsAt - start);
  }
  const singersFirst = singers.shift() ?? 0;
  songs.shift();

  // Double click to audible start of the 10 MB song, each run from a fresh download.
  const audio = await until("media element", () => document.querySelector<HTMLAudioElement>(".player-bar audio"));
  const play: Timing[] = [];
  let clicks = 0;
  let lastClickAt = -Infinity;
  /** The `detail` (click count) of the last trusted click, for the error when no dblclick comes. */
  let lastDetail = 0;
  document.addEventListener("click", (event) => (lastDetail = event.detail), { capture: true });
  const doubleClick = async (target: HTMLElement) => {
    if (!params.realClicks) {
      target.dispatchEvent(new MouseEvent("dblclick", { bubbles: true, cancelable: true, detail: 2 }));
      return;
    }
    // WebKit counts a press near the previous one in place and time as the
    // same multiple click: a double click at the spot of the last one, soon
    // after it, arrives as clicks 3 and 4 and no dblclick. So each double
    // click lands away from the last one (further than the double-click
    // distance) and not sooner than a second after it.
    await sleep(Math.max(0, lastClickAt + 1_000 - performance.now()));
    target.scrollIntoView({ block: "center" });
    await sleep(100);
    const rect = target.getBoundingClientRect();
    clicks += 1;
    const across = clicks % 2 ? 0.4 : 0.6;
    const request = { x: rect.left + rect.width * across, y: rect.top + rect.height / 2, count: 2 };
    console.log(`SONWICK-TEST ${JSON.stringify({ key: `click-${clicks}`, value: request })}`);
  };
  /** Times from the double click (the event's own time stamp) to the audible start. */
  const startSong = async (title: string): Promise<Timing> => {
    const target = await until(`row ${title}`, () => row(title));
    const clicked = new Promise<number>((done, fail) => {
      const timer = setTimeout(
        () => fail(new Error(`no dblclick on the row of ${title} (last click count ${lastDetail})`)),
        15_000,
      );
      document.addEventListener(
        "dblclick",
        (event) => {
          clearTimeout(timer);
          lastClickAt = performance.now();
          done(event.timeStamp);
        },
        { capture: true, once: true },
      );
    });
    let playingAt = 0;
    const onPlaying = () => {
      playingAt = performance.now();
    };
    audio.addEventListener("playing", onPlaying);
    const audible = new Promise<number>((done, fail) => {
      const timer = setTimeout(() => {
        clearInterval(poll);
        const error = audio.error ? `media error ${audio.error.code} ${audio.error.message}` : "no media error";
        fail(new Error(`no audible start of ${title}: ${error}`));
      }, 60_000);
      // The position is polled rather than read at `timeupdate`, whose pace is the engine's.
      const poll = setInterval(() => {
        if (!playingAt || !(audio.src.startsWith("blob:") || audio.src.includes("/streams/")) || audio.currentTime <= 0) return;
        clearTimeout(timer);
        clearInterval(poll);
        done(performance.now());
      }, 4);
    });
    await doubleClick(target);
    const start = await clicked;
    const firstTimeAt = await audible;
    audio.removeEventListener("playing", onPlaying);
    return { playing: playingAt - start, firstTime: firstTimeAt - start };
  };
  await startSong(params.otherTitle);
  for (let run = 0; run < params.playRuns; run += 1) {
    await sleep(300);
    play.push(await startSong(params.bigTitle));
    await sleep(300);
    await startSong(params.otherTitle);
  }
  audio.pause();

  return { userAgent: navigator.userAgent, signInToRows, songRows, singerCards, singersFirst, singers, songs, play };
}
