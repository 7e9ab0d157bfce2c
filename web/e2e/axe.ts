// The accessibility pass of the end-to-end runs: axe-core injected into the page as it stands,
// failing on any violation of serious or critical impact. Call it on each screen a scenario
// reaches: `await expectAccessible(page, "chat list")`.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import type { Page } from "playwright-core";

const source = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

export interface Finding {
  rule: string;
  impact: string;
  help: string;
  /** Each element with what is wrong there (for contrast: the colours and the ratio). */
  targets: string[];
}

/** Runs axe on the page (or on the part of it a selector names) and returns the serious and critical violations. */
export async function accessibilityFindings(page: Page, within?: string): Promise<Finding[]> {
  // Entrance animations run at partial opacity; contrast is judged on the settled page.
  // Endless ones (the typing dots, spinners) are left running.
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => Number.isFinite(a.effect?.getComputedTiming().endTime ?? Infinity))
        .map((a) => a.finished.catch(() => undefined)),
    ),
  );
  // Evaluated over the debugging protocol, which the page's script policy does not govern.
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(source);
  const violations = await page.evaluate(async (scope) => {
    const axe = (window as unknown as { axe: { run(ctx: unknown, options: unknown): Promise<{ violations: unknown[] }> } }).axe;
    const result = await axe.run(scope ?? document, { resultTypes: ["violations"] });
    return result.violations as { id: string; impact: string | null; help: string; nodes: { target: unknown[]; failureSummary?: string }[] }[];
  }, within ?? null);
  return violations
    .filter((v) => v.impact === "serious" || v.impact === "critical")
    .map((v) => ({ rule: v.id, impact: v.impact ?? "", help: v.help, targets: v.nodes.map((n) => `${n.target.join(" ")}: ${(n.failureSummary ?? "").replace(/\s+/g, " ")}`) }));
}

/** Fails with a readable list when the screen has a serious or critical accessibility violation. */
export async function expectAccessible(page: Page, screen: string, within?: string): Promise<void> {
  const found = await accessibilityFindings(page, within);
  if (found.length === 0) return;
  const lines = found.map((f) => `  ${f.impact} ${f.rule}: ${f.help}\n    ${f.targets.slice(0, 5).join("\n    ")}`);
  throw new Error(`accessibility of ${screen}:\n${lines.join("\n")}`);
}
