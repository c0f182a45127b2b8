import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import postcss from "postcss";
import { describe, expect, it } from "vitest";

// A block left open swallows every rule after it without any error from the
// build: the browser drops them as invalid declarations. The sheets use no
// nested rules, so a rule inside a rule is the same slip closed further on.
const folder = dirname(fileURLToPath(import.meta.url));
const sheets = readdirSync(folder).filter((name) => name.endsWith(".css"));

describe("style sheets", () => {
  it.each(sheets)("%s parses as whole rules", (name) => {
    const root = postcss.parse(readFileSync(join(folder, name), "utf8"), { from: name });
    const nested = root.nodes.filter((node) => node.type === "rule").flatMap((rule) => (rule.nodes ?? []).filter((child) => child.type === "rule"));
    expect(nested.map((rule) => (rule.type === "rule" ? rule.selector : ""))).toEqual([]);
  });
});
