// Host test script for the main window: the page mounts, the marker is set
// before the page's scripts, ping answers through the bridge, the local file
// scheme honours ranges, a window operation outside the capability set is
// refused, the minimum size holds, and quit_app ends the process.
(() => {
  const report = (key: string, value: unknown) => console.log(`SONWICK-TEST ${JSON.stringify({ key, value })}`);
  const ipc = window.__SONWICK_IPC__;
  report("marker-at-start", window.__SONWICK_DESKTOP__ === true && ipc !== undefined);
  if (!ipc || ipc.label !== "main") return;

  const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
  // As the UI's convertFileSrc writes it.
  const fileUrl = (path: string) => {
    let binary = "";
    for (const byte of new TextEncoder().encode(path)) binary += String.fromCharCode(byte);
    const encoded = btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
    return `${ipc.fileBase}${encoded}/${encodeURIComponent(path.slice(path.lastIndexOf("/") + 1))}`;
  };
  const outcome = async (promise: Promise<unknown>) => {
    try {
      return { ok: true, value: await promise };
    } catch (error) {
      return { ok: false, error: String(error) };
    }
  };

  async function waitForGo(): Promise<void> {
    for (;;) {
      try {
        const response = await fetch(fileUrl(SONWICK_TEST_PARAMS.go ?? ""));
        if (response.ok) return;
      } catch {
        // not there yet
      }
      await sleep(100);
    }
  }

  async function main(): Promise<void> {
    for (let i = 0; i < 200; i++) {
      if ((document.getElementById("root")?.childElementCount ?? 0) > 0) break;
      await sleep(50);
    }
    report("mounted", (document.getElementById("root")?.childElementCount ?? 0) > 0);
    report("ping", await outcome(ipc!.invoke("ping", { anything: [1, 2] })));
    report("unknown-command", await outcome(ipc!.invoke("no_such_command")));
    report("refused-operation", await outcome(ipc!.invoke("window:set_title", { title: "x" })));
    report("refused-address", await outcome(ipc!.invoke("window:create", { label: "desktop-lyrics", url: "https://example.com/" })));
    report("inner-size", await outcome(ipc!.invoke("window:inner_size")));
    // Worker commands of the table answer through the same bridge, each its own invocation.
    const file = SONWICK_TEST_PARAMS.file ?? "";
    const [head, missingHead, badArgs] = await Promise.all([
      outcome(ipc!.invoke("read_local_file_head_bytes", { path: file, maxBytes: 3 })),
      outcome(ipc!.invoke("read_local_file_head_bytes", { path: `${file}.missing`, maxBytes: 3 })),
      outcome(ipc!.invoke("read_local_file_head_bytes", { path: file, maxBytes: "3" })),
    ]);
    report("worker-head", (head as { value?: { bytes?: unknown } }).value?.bytes ?? head);
    report("worker-missing", missingHead);
    report("worker-bad-args", badArgs);

    const partial = await fetch(fileUrl(file), { headers: { Range: "bytes=2-5" } });
    report("range", {
      status: partial.status,
      contentRange: partial.headers.get("Content-Range"),
      acceptRanges: partial.headers.get("Accept-Ranges"),
      contentType: partial.headers.get("Content-Type"),
      body: await partial.text(),
    });
    const beyond = await fetch(fileUrl(file), { headers: { Range: "bytes=9999-" } });
    report("unsatisfiable", { status: beyond.status, contentRange: beyond.headers.get("Content-Range") });
    const whole = await fetch(fileUrl(file));
    report("whole", { status: whole.status, body: await whole.text() });
    const missing = await outcome(fetch(fileUrl(`${file}.missing`)).then((r) => r.status));
    report("missing", missing);
    const wrongToken = await fetch(fileUrl(file).replace(/\/[0-9a-f]{32}\//, "/00000000000000000000000000000000/"));
    report("wrong-token", wrongToken.status);
    const audio = new Audio();
    audio.muted = true;
    report(
      "audio",
      await new Promise((resolve) => {
        audio.addEventListener("loadedmetadata", () => {
          audio.currentTime = 1.5;
        });
        audio.addEventListener("seeked", () => resolve({ duration: Math.round(audio.duration), position: audio.currentTime }));
        audio.addEventListener("error", () => resolve({ error: audio.error?.code ?? -1 }));
        audio.src = fileUrl(SONWICK_TEST_PARAMS.audio ?? "");
      }),
    );
    // A FIFO is refused at once, and the window keeps answering meanwhile.
    const fifoStarted = performance.now();
    const [fifo, pingMeanwhile] = await Promise.all([
      fetch(fileUrl(SONWICK_TEST_PARAMS.fifo ?? "")).then(async (r) => ({ status: r.status, text: await r.text() })),
      outcome(ipc!.invoke("ping")),
    ]);
    report("fifo", { ...fifo, fast: performance.now() - fifoStarted < 3000, ping: pingMeanwhile.ok });

    // The binary byte path: a POST saves its body, a GET reads it back.
    const saved = new Uint8Array(256 * 1024).map((_, i) => (i * 7) & 0xff);
    const args = encodeURIComponent(JSON.stringify({ directory: SONWICK_TEST_PARAMS.downloads, fileName: "下载 1.mp3" }));
    const post = await fetch(`${ipc.fileBase}commands/save_downloaded_file_to_directory?args=${args}`, {
      method: "POST",
      headers: { "Content-Type": "application/octet-stream" },
      body: saved,
    });
    const answer = (await post.json()) as { ok: boolean; value?: string; error?: string };
    const readBack = new Uint8Array(await (await fetch(fileUrl(answer.value ?? ""))).arrayBuffer());
    report("byte-path", {
      answer,
      same: readBack.length === saved.length && readBack.every((byte, i) => byte === saved[i]),
    });

    // The page's policy refuses inline script, whoever adds it.
    const violations: string[] = [];
    document.addEventListener("securitypolicyviolation", (event) => violations.push(event.effectiveDirective));
    const inline = document.createElement("script");
    inline.textContent = "window.__inlineScriptRan = true;";
    document.head.appendChild(inline);
    await sleep(200);
    report("inline-script", {
      ran: (window as unknown as { __inlineScriptRan?: boolean }).__inlineScriptRan === true,
      refused: violations.some((directive) => directive.startsWith("script-src")),
    });

    const fallback = await fetch("/rive/dancing-duo.riv");
    report("fallback", { status: fallback.status, isPage: (await fallback.text()).includes('id="root"') });

    let received: unknown = null;
    const stop = ipc!.listen("test-echo", (event) => {
      received = event;
    });
    await ipc!.invoke("event:emit", { event: "test-echo", payload: { n: 1 } });
    for (let i = 0; i < 50 && received === null; i++) await sleep(20);
    stop();
    report("event", received);

    const frame = document.createElement("iframe");
    frame.src = "/index.html?view=frame";
    await new Promise((loaded) => {
      frame.onload = loaded;
      document.body.appendChild(frame);
    });
    const frameWindow = frame.contentWindow as unknown as { webkit?: { messageHandlers?: Record<string, { postMessage(m: string): Promise<unknown> }> } };
    const frameChannel = frameWindow?.webkit?.messageHandlers?.sonwick;
    let frameAnswer: unknown = "no channel in the frame";
    if (frameChannel) {
      try {
        frameAnswer = JSON.parse(String(await frameChannel.postMessage(JSON.stringify({ id: 1, command: "ping", args: {} }))));
      } catch (error) {
        frameAnswer = `rejected: ${String(error)}`;
      }
    }
    frame.remove();
    report("frame-bridge", frameAnswer);
    // A script does not lead the window away from the app (nor, without the
    // user's click, open the browser).
    location.href = "https://example.com/";

    report("ready-for-geometry", true);
    await waitForGo();
    await ipc!.invoke("window:set_size", { unit: "logical", width: 500, height: 400 });
    await sleep(500);
    report("inner-size-after-shrink", await outcome(ipc!.invoke("window:inner_size")));
    report("quitting", true);
    await ipc!.invoke("quit_app");
  }

  window.addEventListener("load", () => void main());
})();
