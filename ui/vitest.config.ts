import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { buildDefines } from "./build-info";

const uiDir = fileURLToPath(new URL(".", import.meta.url));

export default defineConfig({
  plugins: [react()],
  define: buildDefines(`${uiDir}../package.json`),
  test: {
    root: uiDir,
    environment: "jsdom",
    include: ["**/*.test.ts", "**/*.test.tsx"],
    setupFiles: [`${uiDir}test-setup.ts`],
    restoreMocks: true,
    // The first test of a file also pays for importing its page modules,
    // which takes seconds on a busy two-core machine.
    testTimeout: 20_000,
  },
});
