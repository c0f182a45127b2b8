// Benchmark script for the main window: reads a large file through the
// command bridge into a Uint8Array, as the upload does, and reports each
// run's times on the console ("SONWICK-BENCH {json}"). The runner replaces
// the file placeholder before injecting the script.
(() => {
  interface Ipc {
    label: string;
    invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  }
  const ipc = (window as { __SONWICK_IPC__?: Ipc }).__SONWICK_IPC__;
  if (!ipc || ipc.label !== "main") return;
  const path = "__SONWICK_BENCH_FILE__";
  const runs = 3;
  const report = (value: unknown) => console.log(`SONWICK-BENCH ${JSON.stringify(value)}`);
  void (async () => {
    for (let run = 1; run <= runs; run++) {
      const start = performance.now();
      try {
        const file = (await ipc.invoke("read_local_file_bytes", { path })) as { fileName: string; bytes: number[] };
        const answered = performance.now();
        const bytes = Uint8Array.from(file.bytes);
        const converted = performance.now();
        report({
          run,
          length: bytes.length,
          invokeMs: Math.round(answered - start),
          toUint8ArrayMs: Math.round(converted - answered),
          totalMs: Math.round(converted - start),
        });
      } catch (error) {
        report({ run, error: String(error) });
      }
      await new Promise((resolve) => setTimeout(resolve, 500));
    }
    report({ done: true });
  })();
})();
