import { describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { useServerAndBrowser, type RunningServer } from "./harness";

let server: RunningServer;
let browser: Browser;

useServerAndBrowser((stage) => ({ server, browser } = stage));

describe("the app served by the reference server", () => {
  it("shows the word mark and runs the core module", async () => {
    const page = await browser.newPage();
    const warnings: string[] = [];
    page.on("console", (m) => {
      if (m.type() === "warning" || m.type() === "error") warnings.push(m.text());
    });
    const wasmTypes: string[] = [];
    page.on("response", (r) => {
      if (r.url().endsWith(".wasm")) wasmTypes.push(r.headers()["content-type"] ?? "");
    });

    await page.goto(`${server.origin}/app/`);
    await expect.poll(() => page.locator("#root").innerText(), { timeout: 15000 }).toContain("Velt");
    await page.waitForFunction(() => document.documentElement.dataset.core === "ready", null, { timeout: 15000 });

    expect(wasmTypes).toEqual(["application/wasm"]);
    const answer = await page.evaluate(() => {
      const d = (globalThis as { veltDiagnostics?: { rankScores(x: unknown[]): Float64Array; circleTitle(): string } })
        .veltDiagnostics!;
      const base = { ageMinutes: 0, likes: 0, replies: 0, reposts: 0, affinity: 0, following: false, own: false };
      return {
        scores: Array.from(d.rankScores([{ ...base, hasMedia: false }, { ...base, hasMedia: true, ageMinutes: 1080 }])),
        title: d.circleTitle(),
      };
    });
    expect(answer.scores[0]).toBe(1);
    expect(answer.scores[1]).toBeCloseTo(1.15 / 8, 12);
    expect(answer.title).toBe("\u0001circle");
    expect(warnings.filter((w) => w.includes("MIME"))).toEqual([]);
    await page.close();
  });
});
