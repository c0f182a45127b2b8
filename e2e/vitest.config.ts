import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

const e2eDir = fileURLToPath(new URL(".", import.meta.url));

// End-to-end tests drive Debian's Chromium through playwright-core against
// the built browser preview and a fresh reference service.
export default defineConfig({
  test: {
    root: e2eDir,
    environment: "node",
    include: ["**/*.e2e.ts"],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
    passWithNoTests: true,
  },
});
