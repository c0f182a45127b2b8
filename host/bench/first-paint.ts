// Benchmark script for the main window: reports the wall-clock time of the
// page's first contentful paint ("SONWICK-BENCH {json}" on the console).
(() => {
  const ipc = (window as { __SONWICK_IPC__?: { label: string } }).__SONWICK_IPC__;
  if (!ipc || ipc.label !== "main") return;
  let reported = false;
  const report = (how: string) => {
    if (reported) return;
    reported = true;
    const navigationStartEpochMs = Math.round(performance.timeOrigin);
    console.log(`SONWICK-BENCH ${JSON.stringify({ firstPaintEpochMs: Date.now(), navigationStartEpochMs, how })}`);
  };
  try {
    new PerformanceObserver((list) => {
      if (list.getEntries().some((entry) => entry.name === "first-contentful-paint")) report("paint-timing");
    }).observe({ type: "paint", buffered: true });
  } catch {
    // Paint timing unavailable: fall back to the frame after the page's first render.
  }
  window.addEventListener("load", () => {
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => report("frame-after-load"), 0)));
  });
})();
