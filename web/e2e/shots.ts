// What every screenshot script shares: one real server and one Chromium for the file, the folder
// the pictures go to, the four looks (theme by language), and an accessibility pass on each
// screen shot. Findings do not fail the run; they are written beside the pictures
// (`axe-<script>.txt`, empty when the screens are clean) and counted on the console.
import { afterAll, beforeAll } from "vitest";
import type { Browser, Locator, Page } from "playwright-core";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { en, type MessageKey } from "../src/i18n/en";
import { ru } from "../src/i18n/ru";
import { accessibilityFindings } from "./axe";
import { useServerAndBrowser, WEBGL_SWITCHES, type RunningServer, type ServerOptions } from "./harness";

export type Theme = "dark" | "light";
export type Lang = "en" | "ru";
export const LOOKS: readonly (readonly [Theme, Lang])[] = [
  ["dark", "en"],
  ["dark", "ru"],
  ["light", "en"],
  ["light", "ru"],
];

/** The narrowest desktop layout and a phone: the two widths the social and feed screens differ at. */
export const DESKTOP_AND_PHONE = [1280, 420] as const;

export interface Shots {
  readonly server: RunningServer;
  readonly browser: Browser;
  readonly dir: string;
  /**
   * A screenshot of the page, or of one element of it, as `<dir>/<name>.png`, and the page's
   * serious and critical accessibility findings recorded under the same name.
   */
  shot(target: Page | Locator, name: string): Promise<void>;
}

/** Starts the server and the browser before the file's scenario and ends them after it. */
export function useShots(script: string, options: ServerOptions = {}): Shots {
  const dir = process.env.VELT_SHOTS ?? "/tmp/velt-shots";
  const checkAccess = process.env.VELT_SHOTS_AXE !== "0";
  const findings: string[] = [];
  let server: RunningServer | undefined;
  let browser: Browser | undefined;
  beforeAll(() => void mkdirSync(dir, { recursive: true }));
  useServerAndBrowser((stage) => ({ server, browser } = stage), { ...options, browserArgs: WEBGL_SWITCHES });
  afterAll(() => {
    if (checkAccess) {
      writeFileSync(join(dir, `axe-${script}.txt`), findings.join(""));
      if (findings.length) console.warn(`${script}: accessibility findings on ${findings.length} screenshots, see ${join(dir, `axe-${script}.txt`)}`);
    }
  });
  const started = <T>(what: T | undefined): T => {
    if (what === undefined) throw new Error("the shots set-up has not run (call useShots at the top of the file)");
    return what;
  };
  return {
    get server() {
      return started(server);
    },
    get browser() {
      return started(browser);
    },
    dir,
    async shot(target, name) {
      await target.screenshot({ path: join(dir, `${name}.png`) });
      if (!checkAccess) return;
      const page = "page" in target ? target.page() : target;
      const found = await accessibilityFindings(page);
      if (found.length === 0) return;
      const lines = found.map((f) => `  ${f.impact} ${f.rule}: ${f.help}\n    ${f.targets.slice(0, 8).join("\n    ")}\n`);
      findings.push(`${name}\n${lines.join("")}`);
    },
  };
}

/** Stores a theme and a language for the page's next load (both are read at start). */
export async function setLook(page: Page, theme: Theme, lang: Lang): Promise<void> {
  await page.evaluate(
    ([t, l]) => {
      localStorage.setItem("velt:theme", t!);
      localStorage.setItem("velt:lang", l!);
    },
    [theme, lang],
  );
}

/** Runs `each` once per look, after a reload into it. */
export async function inEveryLook(page: Page, each: (theme: Theme, lang: Lang) => Promise<void>): Promise<void> {
  for (const [theme, lang] of LOOKS) {
    await setLook(page, theme, lang);
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.status === "online");
    await each(theme, lang);
  }
}

/** An interface text in a language, to find a control by its name in either. */
export function says(lang: Lang, key: MessageKey): string {
  return (lang === "en" ? en : ru)[key];
}
