// Benchmark script for the main window: one phase of the byte path per host
// launch, the old path (bytes as JSON lists of numbers through the command
// bridge) beside the new one (the file server: GET, Range GET, POST), run on
// the page's own thread (new-*, the app's fallback) or in a worker started
// from a blob: address that hands the read buffer back by transfer and takes
// a save as one copy (worker-*, as ui/host/byte-worker.ts does). The runner
// replaces the placeholders, samples memory when the page reports "ready",
// and reads the host's heartbeat lines written during the phase. Reports
// "SONWICK-BENCH {json}" lines; a 10 ms page timer records its longest gap.
// In server-* phases the page only reports its file server's address: the
// runner times the server alone with curl.
(() => {
  interface Ipc {
    label: string;
    fileBase: string;
    invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  }
  const ipc = (window as { __SONWICK_IPC__?: Ipc }).__SONWICK_IPC__;
  if (!ipc || ipc.label !== "main") return;
  const mode: string = "__SONWICK_BENCH_MODE__";
  const path: string = "__SONWICK_BENCH_FILE__";
  const folder: string = "__SONWICK_BENCH_FOLDER__";
  const saveSize = Number("__SONWICK_BENCH_SAVE_SIZE__");
  const report = (value: unknown) => console.log(`SONWICK-BENCH ${JSON.stringify(value)}`);
  const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

  const fileUrl = (file: string) => {
    let binary = "";
    for (const byte of new TextEncoder().encode(file)) binary += String.fromCharCode(byte);
    const encoded = btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
    return `${ipc.fileBase}${encoded}/x`;
  };
  const readNew = async (range?: string) => {
    const response = await fetch(fileUrl(path), { headers: range ? { Range: range } : {}, cache: "no-store" });
    return new Uint8Array(await response.arrayBuffer());
  };
  const readOld = async () => {
    const file = (await ipc.invoke("read_local_file_bytes", { path })) as { bytes: number[] };
    return Uint8Array.from(file.bytes);
  };
  const saveNew = async (bytes: Uint8Array, name: string, asBlob = false) => {
    const args = encodeURIComponent(JSON.stringify({ directory: folder, fileName: name }));
    const response = await fetch(`${ipc.fileBase}commands/save_downloaded_file_to_directory?args=${args}`, {
      method: "POST",
      headers: { "Content-Type": "application/octet-stream" },
      body: asBlob ? new Blob([bytes as Uint8Array<ArrayBuffer>]) : bytes,
    });
    return ((await response.json()) as { ok: boolean }).ok;
  };
  // The worker of the worker-* phases, started before the timing begins.
  const workerSource = `
    self.onmessage = async (event) => {
      const { id, url, range, body } = event.data;
      try {
        if (body === undefined) {
          const response = await fetch(url, { headers: range ? { Range: range } : {}, cache: "no-store", credentials: "omit" });
          const buffer = await response.arrayBuffer();
          self.postMessage({ id, buffer }, [buffer]);
        } else {
          const response = await fetch(url, { method: "POST", headers: { "Content-Type": "application/octet-stream" }, body, cache: "no-store", credentials: "omit" });
          self.postMessage({ id, ok: (await response.json()).ok });
        }
      } catch (error) {
        self.postMessage({ id, error: String(error) });
      }
    };`;
  let worker: Worker | null = null;
  const waiting = new Map<number, (answer: { buffer?: ArrayBuffer; ok?: boolean; error?: string }) => void>();
  let nextId = 0;
  const inWorker = (message: { url: string; range?: string; body?: ArrayBuffer }, transfer: Transferable[] = []) =>
    new Promise<{ buffer?: ArrayBuffer; ok?: boolean }>((resolve, reject) => {
      nextId += 1;
      waiting.set(nextId, (answer) => (answer.error ? reject(new Error(answer.error)) : resolve(answer)));
      worker!.postMessage({ id: nextId, ...message }, transfer);
    });
  const readWorker = async (range?: string) => new Uint8Array((await inWorker({ url: fileUrl(path), range })).buffer!);
  const saveWorker = async (bytes: Uint8Array, name: string) => {
    const args = encodeURIComponent(JSON.stringify({ directory: folder, fileName: name }));
    const copy = bytes.slice();
    const answer = await inWorker({ url: `${ipc.fileBase}commands/save_downloaded_file_to_directory?args=${args}`, body: copy.buffer }, [copy.buffer]);
    return answer.ok === true;
  };
  const saveOld = async (bytes: Uint8Array, name: string) => {
    await ipc.invoke("save_downloaded_file_to_directory", { directory: folder, fileName: name, bytes: Array.from(bytes) });
    return true;
  };

  void (async () => {
    let data = new Uint8Array(0);
    if (mode.endsWith("save")) {
      data = new Uint8Array(saveSize);
      for (let at = 0; at < data.length; at += 65536) crypto.getRandomValues(data.subarray(at, at + 65536));
    }
    if (mode.startsWith("worker-")) {
      worker = new Worker(URL.createObjectURL(new Blob([workerSource], { type: "text/javascript" })));
      worker.onmessage = (event: MessageEvent<{ id: number }>) => {
        const done = waiting.get(event.data.id);
        waiting.delete(event.data.id);
        done?.(event.data);
      };
    }
    report({ ready: true, fileBase: ipc.fileBase });
    if (mode.startsWith("server-")) return;
    await sleep(2000);
    let longest = 0;
    let last = performance.now();
    const timer = setInterval(() => {
      const now = performance.now();
      longest = Math.max(longest, now - last);
      last = now;
    }, 10);
    report({ phase: "start" });
    const start = performance.now();
    let length = 0;
    try {
      if (mode === "old-read") length = (await readOld()).length;
      else if (mode === "new-read") length = (await readNew()).length;
      else if (mode === "head") length = (await readNew(`bytes=0-${16 * 1024 * 1024 - 1}`)).length;
      else if (mode === "three-reads") length = (await Promise.all([readNew(), readNew(), readNew()])).reduce((n, b) => n + b.length, 0);
      else if (mode === "new-save") length = (await saveNew(data, "new.bin")) ? data.length : -1;
      else if (mode === "worker-read") length = (await readWorker()).length;
      else if (mode === "worker-head") length = (await readWorker(`bytes=0-${16 * 1024 * 1024 - 1}`)).length;
      else if (mode === "worker-reads") length = (await Promise.all([readWorker(), readWorker(), readWorker()])).reduce((n, b) => n + b.length, 0);
      else if (mode === "blob-save") length = (await saveNew(data, "blob.bin", true)) ? data.length : -1;
      else if (mode === "worker-save") length = (await saveWorker(data, "worker.bin")) ? data.length : -1;
      else if (mode === "old-save") length = (await saveOld(data, "old.bin")) ? data.length : -1;
      const ms = Math.round(performance.now() - start);
      clearInterval(timer);
      report({ mode, length, ms, pageLongestGapMs: Math.round(Math.max(longest, performance.now() - last)) });
    } catch (error) {
      report({ mode, error: String(error) });
    }
    report({ done: true });
  })();
})();
