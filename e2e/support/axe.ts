/**
 * Accessibility checks with axe-core inside a page of the browser preview.
 *
 *   const found = await seriousViolations(page, "云端音乐库");   // [] when the page is clean
 *
 * The engine's source is injected into the page the first time it is needed
 * after each navigation. Only violations of impact "critical" or "serious"
 * are returned, one line per element: page, rule, impact and target.
 */
import { createRequire } from "node:module";
import type { Page } from "playwright-core";

const axePath = createRequire(import.meta.url).resolve("axe-core/axe.min.js");

interface AxeNode {
  target: unknown[];
  failureSummary?: string;
}
interface AxeViolation {
  id: string;
  impact: string | null;
  nodes: AxeNode[];
}

/** Waits until every finite animation and transition of the page has ended, so colours are final. */
export async function settleAnimations(page: Page): Promise<void> {
  await page.waitForFunction(() =>
    document
      .getAnimations()
      .every((animation) => animation.playState !== "running" || animation.effect?.getTiming().iterations === Infinity),
  );
}

async function runAxe(page: Page): Promise<AxeViolation[]> {
  await settleAnimations(page);
  const violations = await page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run(context: Document, options: unknown): Promise<{ violations: unknown[] }> } }).axe;
    const result = await axe.run(document, { resultTypes: ["violations"] });
    return result.violations;
  });
  return (violations as AxeViolation[]).filter((violation) => violation.impact === "critical" || violation.impact === "serious");
}

export async function seriousViolations(page: Page, state: string): Promise<string[]> {
  if (!(await page.evaluate(() => "axe" in window))) await page.addScriptTag({ path: axePath });
  let violations = await runAxe(page);
  // A control can change while the check runs (a refresh ending, a hover
  // fading): only what a second check finds again counts.
  if (violations.length > 0) violations = await runAxe(page);
  return violations
    .flatMap((violation) =>
      violation.nodes.map(
        (node) =>
          `${state} · ${violation.id} (${violation.impact}) · ${node.target.map(String).join(" ")}` +
          (node.failureSummary ? ` · ${node.failureSummary.split("\n").slice(1).join(" ").trim()}` : ""),
      ),
    );
}
