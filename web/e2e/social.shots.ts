// Screenshots of the social screens, dark and light, English and Russian, at a desktop and a
// phone width: own and other profiles, the edit-profile, circle and report dialogs, search,
// notifications, moderation, and a visitor's read-only profile:
// VELT_SHOTS=dir npx vitest run --config vitest.shots.config.ts e2e/social.shots.ts
import { afterAll, beforeAll, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { launchBrowser, startServer, type RunningServer } from "./harness";
import { openPerson, signUp } from "./people";
import { fingerprintOf, go, publish } from "./social-steps";

let server: RunningServer;
let browser: Browser;
const dir = process.env.VELT_SHOTS ?? "/tmp/velt-shots";
const WIDTHS = (process.env.VELT_SHOT_WIDTHS ?? "1280,420").split(",").map(Number);

beforeAll(async () => {
  mkdirSync(dir, { recursive: true });
  server = await startServer();
  browser = await launchBrowser(["--use-gl=angle", "--use-angle=swiftshader", "--enable-unsafe-swiftshader"]);
}, 60000);

afterAll(async () => {
  await browser?.close();
  await server?.stop();
});

/** A picture drawn in the page (a gradient with a circle), saved as a PNG file to pick. */
async function picture(page: Page, name: string, width: number, height: number, hue: number): Promise<string> {
  const data = await page.evaluate(
    ([w, h, hue]) => {
      const c = document.createElement("canvas");
      c.width = w!;
      c.height = h!;
      const g = c.getContext("2d")!;
      const grad = g.createLinearGradient(0, 0, w!, h!);
      grad.addColorStop(0, `hsl(${hue}, 70%, 55%)`);
      grad.addColorStop(1, `hsl(${hue! + 60}, 70%, 35%)`);
      g.fillStyle = grad;
      g.fillRect(0, 0, w!, h!);
      g.fillStyle = "#ffffffcc";
      g.beginPath();
      g.arc(w! / 2, h! / 2, Math.min(w!, h!) / 4, 0, Math.PI * 2);
      g.fill();
      return c.toDataURL("image/png").split(",")[1]!;
    },
    [width, height, hue],
  );
  const path = join(dir, name);
  writeFileSync(path, Buffer.from(data, "base64"));
  return path;
}

async function settle(page: Page): Promise<void> {
  await page.waitForFunction(() => document.documentElement.dataset.status === "online").catch(() => undefined);
  await page.waitForTimeout(800);
}

it("profiles, dialogs, search, notifications, moderation and the visitor's page", async () => {
  const a = await openPerson(browser, server.origin, "?as=a", { viewport: { width: 1280, height: 800 } });
  await signUp(a.page, server.origin, "ada@example.org", "ada");
  await server.restart(["--admins", await fingerprintOf(server, "ada")]);
  await a.page.reload();
  const b = await openPerson(browser, server.origin, "?as=b", { viewport: { width: 1280, height: 800 } });
  const c = await openPerson(browser, server.origin, "?as=c", { viewport: { width: 1280, height: 800 } });
  await signUp(b.page, server.origin, "ben@example.org", "ben");
  await signUp(c.page, server.origin, "cleo@example.org", "cleo");

  // Ada's profile: pictures, name and bio, two posts.
  const own = async () => void (await a.page.getByRole("navigation").getByRole("button", { name: /^(@ada|Profile|Профиль)$/ }).first().click());
  await own();
  await a.page.getByRole("button", { name: "Edit profile" }).click();
  const edit = a.page.getByRole("dialog", { name: "Edit profile" });
  await edit.locator('input[type="file"]').nth(0).setInputFiles(await picture(a.page, "avatar.png", 600, 600, 180));
  await edit.locator('input[type="file"]').nth(1).setInputFiles(await picture(a.page, "banner.png", 1800, 600, 250));
  await edit.getByRole("textbox", { name: "Display name" }).fill("Ada Lovelace");
  await edit.getByRole("textbox", { name: "About you" }).fill("Keeps the lighthouse on the north cape. https://example.org/lighthouse #sea");
  await edit.locator(".profile-banner img").waitFor();
  await a.page.waitForTimeout(300);
  await a.page.screenshot({ path: join(dir, "social-edit-profile.png") });
  await edit.getByRole("button", { name: "Save" }).click();
  await edit.waitFor({ state: "detached", timeout: 30000 });
  await publish(a.page, "Lighthouse keepers wanted for the winter. Warm soup, long nights, #sea views.");
  await publish(a.page, "The lamp turned for the 10,000th time tonight.");
  await publish(c.page, "Cheap pills, click here");

  // Ben follows and mentions Ada; Cleo asks to join her circle; Ben reports Cleo's post.
  await b.page.goto(`${server.origin}/@ada?as=b`);
  await b.page.getByRole("button", { name: "Follow" }).click();
  await publish(b.page, "Met @ada at the cape today, what a view");
  await c.page.goto(`${server.origin}/@ada?as=c`);
  await c.page.getByRole("button", { name: "Ask to join" }).click();
  await c.page.getByRole("button", { name: "Requested" }).waitFor({ timeout: 20000 });
  await go(b.page, "Feed");
  const spam = b.page.locator("article", { hasText: "Cheap pills" }).first();
  await spam.waitFor({ timeout: 30000 });
  await spam.getByRole("button", { name: "Report" }).click();
  await b.page.waitForTimeout(300);
  await b.page.screenshot({ path: join(dir, "social-report.png") });
  await b.page.getByRole("dialog").getByRole("button", { name: "Report" }).click();
  await b.page.getByText("Thanks. The report was sent.").waitFor();
  await b.page.screenshot({ path: join(dir, "social-report-sent.png") });
  await b.page.keyboard.press("Escape");
  await a.page.getByText("asked to join your circle").first().waitFor({ timeout: 30000 }).catch(() => undefined);

  const views: [Page, string, () => Promise<void>][] = [
    [a.page, "profile-own", own],
    [b.page, "profile-other", async () => void (await b.page.goto(`${server.origin}/@ada?as=b`))],
    [c.page, "search-people", async () => {
      await go(c.page, "Search");
      await c.page.getByRole("searchbox").fill("ada");
      await c.page.getByRole("searchbox").press("Enter");
      await c.page.getByRole("heading", { name: /People|Люди/ }).waitFor({ timeout: 20000 });
    }],
    [c.page, "search-posts", async () => {
      await c.page.getByRole("searchbox").fill("lighthouse");
      await c.page.getByRole("searchbox").press("Enter");
      await c.page.locator("article").first().waitFor({ timeout: 20000 });
    }],
    [a.page, "notifications", () => go(a.page, "Notifications")],
    [a.page, "moderation", () => go(a.page, "Moderation")],
  ];
  for (const theme of ["dark", "light"]) {
    for (const lang of ["en", "ru"]) {
      for (const p of [a.page, b.page, c.page]) {
        await p.evaluate(([t, l]) => {
          localStorage.setItem("velt:theme", t!);
          localStorage.setItem("velt:lang", l!);
        }, [theme, lang]);
      }
      for (const w of WIDTHS) {
        for (const p of [a.page, b.page, c.page]) {
          await p.setViewportSize({ width: w, height: 800 });
          await p.reload();
          await settle(p);
        }
        for (const [page, name, show] of views) {
          // A view the shell offers no entry for at this width (moderation on a phone) is left out.
          const shown = await show().then(() => true, (error: unknown) => (console.warn(`no ${name} at ${w} px`, error), false));
          if (!shown) continue;
          await settle(page);
          await page.screenshot({ path: join(dir, `social-${name}-${w}-${theme}-${lang}.png`) });
        }
        await own();
        await a.page.getByRole("button", { name: /Your circle|Ваш круг/ }).click();
        await settle(a.page);
        await a.page.screenshot({ path: join(dir, `social-circle-${w}-${theme}-${lang}.png`) });
        await a.page.keyboard.press("Escape");
        const visitor = await openPerson(browser, server.origin, "?as=visitor", { viewport: { width: w, height: 800 } });
        await visitor.page.evaluate(([t, l]) => {
          localStorage.setItem("velt:theme", t!);
          localStorage.setItem("velt:lang", l!);
        }, [theme, lang]);
        await visitor.page.goto(`${server.origin}/@ada?as=visitor`);
        await visitor.page.locator(".profile-view").waitFor();
        await settle(visitor.page);
        await visitor.page.screenshot({ path: join(dir, `social-visitor-${w}-${theme}-${lang}.png`) });
        await visitor.context.close();
      }
    }
  }
}, 900000);
