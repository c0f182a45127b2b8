import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

const benchDir = fileURLToPath(new URL(".", import.meta.url));

// Benchmarks, not tests: run on demand, never part of the e2e run (whose
// files end in .e2e.ts). They print their figures and write them to
// build/bench/playback.json.
export default defineConfig({
  test: {
    root: benchDir,
    environment: "node",
    include: ["**/*.perf.ts"],
    testTimeout: 600_000,
    hookTimeout: 300_000,
    fileParallelism: false,
    reporters: ["verbose"],
  },
});
