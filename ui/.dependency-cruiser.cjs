// The UI's import order, checked by `npm run check:layers` (part of `make test`).
// From the bottom up (ui/README.md explains each layer):
//   host/, widgets/  →  client/  →  state/  →  the features  →  shell/  →  app/ and main.tsx
// A folder imports only folders below it, another folder only through its
// index.ts, features never import each other, and no file imports itself
// through a cycle.
const FEATURES = "(library|local|upload|spaces|settings|playback)";
const TEST = "\\.(test|bench)\\.tsx?$";

/** A rule that forbids folders `from` to import folders `to`. */
function below(name, comment, from, to, toNot = []) {
  return { name, comment, severity: "error", from: { path: from, pathNot: TEST }, to: { path: to, pathNot: toNot } };
}

module.exports = {
  forbidden: [
    {
      name: "no-cycle",
      comment: "A file reaches itself through its imports. Move what both sides need into a file below both.",
      severity: "error",
      from: {},
      to: { circular: true },
    },
    {
      name: "past-index",
      comment:
        "Another folder is imported past its index.ts. Import it from the folder, and export what is needed from its index.ts.",
      severity: "error",
      from: { path: "^ui/([^/]+)/", pathNot: TEST },
      to: { path: "^ui/[^/]+/", pathNot: ["^ui/$1/", "^ui/[^/]+/index\\.ts$", "^ui/assets/"] },
    },
    {
      name: "entry-past-index",
      comment: "main.tsx imports the folders it starts through their index.ts.",
      severity: "error",
      from: { path: "^ui/[^/]+\\.tsx?$", pathNot: TEST },
      to: { path: "^ui/[^/]+/", pathNot: ["^ui/[^/]+/index\\.ts$", "^ui/assets/"] },
    },
    below(
      "bottom-imports-up",
      "host/ and widgets/ are the bottom layer: they import no other folder of the UI.",
      "^ui/(host|widgets)/",
      "^ui/(?!assets/)[^/]+/",
      "^ui/$1/",
    ),
    below(
      "client-imports-up",
      "client/ (service client and session) imports only host/ and widgets/.",
      "^ui/client/",
      `^ui/(state|app|shell|${FEATURES.slice(1, -1)})/`,
    ),
    below(
      "state-imports-up",
      "state/ (the state every feature reads) imports only client/, host/ and widgets/; a feature's reaction belongs to the feature or to app/.",
      "^ui/state/",
      `^ui/(app|shell|${FEATURES.slice(1, -1)})/`,
    ),
    {
      name: "feature-imports-feature",
      comment:
        "Features never import each other: they meet through a store or event in state/, or are connected in app/.",
      severity: "error",
      from: { path: `^ui/${FEATURES}/`, pathNot: TEST },
      to: { path: `^ui/${FEATURES}/`, pathNot: "^ui/$1/" },
    },
    below(
      "feature-imports-up",
      "A feature imports neither the shell nor the composition root; the shell renders features, not the other way.",
      `^ui/${FEATURES}/`,
      "^ui/(shell|app)/",
    ),
    below("shell-imports-app", "shell/ lays out; app/ composes it, so shell/ never imports app/.", "^ui/shell/", "^ui/app/"),
  ],
  options: {
    doNotFollow: { path: "node_modules" },
    exclude: { path: ["node_modules", "^ui/vite\\.config\\.ts$", "^ui/vitest\\.config\\.ts$"] },
    tsPreCompilationDeps: true,
    tsConfig: { fileName: require("node:path").join(__dirname, "tsconfig.json") },
    enhancedResolveOptions: { extensions: [".ts", ".tsx", ".js"] },
  },
};
