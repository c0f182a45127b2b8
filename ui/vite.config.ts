import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { buildDefines } from "./build-info";

const uiDir = fileURLToPath(new URL(".", import.meta.url));

// One page, one script, one style sheet: the desktop host embeds exactly
// what lands in build/ui.
export default defineConfig({
  root: `${uiDir}assets`,
  publicDir: `${uiDir}assets/public`,
  plugins: [react()],
  define: buildDefines(`${uiDir}../package.json`),
  server: { fs: { allow: [uiDir] } },
  build: {
    outDir: `${uiDir}../build/ui`,
    emptyOutDir: true,
    cssCodeSplit: false,
    assetsInlineLimit: 100_000_000,
    modulePreload: false,
    rolldownOptions: {
      output: {
        codeSplitting: false,
        entryFileNames: "assets/index-[hash].js",
        assetFileNames: "assets/index-[hash][extname]",
      },
    },
  },
});
