// Build-time tool: compiles one stand-alone TypeScript file (a script the
// host injects into its pages) to JavaScript.
//
//   node compile-ts.mjs <input.ts> <output.js>
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname } from "node:path";
import ts from "typescript";

const [input, output] = process.argv.slice(2);
if (!input || !output) {
  console.error("usage: node compile-ts.mjs <input.ts> <output.js>");
  process.exit(2);
}
const source = readFileSync(input, "utf8");
const result = ts.transpileModule(source, {
  fileName: input,
  reportDiagnostics: true,
  compilerOptions: {
    target: ts.ScriptTarget.ES2020,
    module: ts.ModuleKind.ESNext,
    removeComments: true,
    strict: true,
  },
});
if (result.diagnostics?.length) {
  console.error(ts.formatDiagnostics(result.diagnostics, {
    getCanonicalFileName: (f) => f,
    getCurrentDirectory: () => process.cwd(),
    getNewLine: () => "\n",
  }));
  process.exit(1);
}
// Stand-alone scripts have no imports or exports; drop the empty export a
// module-shaped file may leave behind.
const code = result.outputText.replace(/^export \{\};\s*$/m, "");
mkdirSync(dirname(output), { recursive: true });
writeFileSync(output, code);
