// Host test script for the main window and a desktop lyrics window: the
// lyrics window is created transparent, always on top, out of the task bar
// and click-through; closing the main window closes it first.
(() => {
  const report = (key: string, value: unknown) => console.log(`SONWICK-TEST ${JSON.stringify({ key, value })}`);
  const ipc = window.__SONWICK_IPC__;
  if (!ipc) return;
  const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

  async function mainWindow(): Promise<void> {
    ipc!.onCloseRequested(async () => {
      report("close-requested", await ipc!.invoke("window:get_all_windows"));
      await ipc!.invoke("window:close", { label: "desktop-lyrics" });
      for (let i = 0; i < 100; i++) {
        const labels = (await ipc!.invoke("window:get_all_windows")) as string[];
        if (!labels.includes("desktop-lyrics")) break;
        await sleep(20);
      }
      report("lyrics-closed", await ipc!.invoke("window:get_all_windows"));
    });
    ipc!.listen("lyrics-ready", (event) => report("lyrics-ready", event.payload));
    // The app opens the lyrics window itself (its stored flag is on, see
    // below) with the options the host test checks.
    for (let i = 0; i < 400; i++) {
      const labels = (await ipc!.invoke("window:get_all_windows")) as string[];
      if (labels.includes("desktop-lyrics")) break;
      await sleep(50);
    }
    report("created", await ipc!.invoke("window:get_all_windows"));
    const again = ipc!.invoke("window:create", { label: "desktop-lyrics", url: "/?view=desktop-lyrics" });
    report("created-twice", await again.then(() => "ok", (error) => String(error)));
  }

  async function lyricsWindow(): Promise<void> {
    const ignored = await ipc!.invoke("window:set_ignore_cursor_events", { value: true }).then(
      () => true,
      (error) => String(error),
    );
    const onTop = await ipc!.invoke("window:is_always_on_top");
    await ipc!.invoke("event:emit_to", {
      target: "main",
      event: "lyrics-ready",
      payload: { ignored, onTop, view: new URLSearchParams(location.search).get("view") },
    });
  }

  // The player's stored flag asks the app to open its lyrics window at start.
  if (ipc.label === "main") localStorage.setItem("music.player.preferences", JSON.stringify({ desktopLyricsOpen: true }));
  window.addEventListener("load", () => void (ipc.label === "main" ? mainWindow() : lyricsWindow()));
})();
