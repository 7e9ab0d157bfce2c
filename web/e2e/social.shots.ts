// Screenshots of the social screens, dark and light, English and Russian, at a desktop and a
// phone width: own and other profiles, the edit-profile, circle and report dialogs, search,
// notifications, moderation, and a visitor's read-only profile:
// VELT_SHOTS=dir npx vitest run --config vitest.shots.config.ts e2e/social.shots.ts
import { it } from "vitest";
import type { Page } from "playwright-core";
import { openPerson, signUp } from "./people";
import { drawnPhoto } from "./pictures";
import { DESKTOP_AND_PHONE, LOOKS, says, setLook, useShots, type Lang } from "./shots";
import { fingerprintOf, go, publish } from "./social-steps";

const shots = useShots("social");
const WIDTHS = process.env.VELT_SHOT_WIDTHS ? process.env.VELT_SHOT_WIDTHS.split(",").map(Number) : DESKTOP_AND_PHONE;

async function settle(page: Page): Promise<void> {
  await page.waitForFunction(() => document.documentElement.dataset.status === "online").catch(() => undefined);
  await page.waitForTimeout(800);
}

/** A drawn picture to pick in a file input. */
async function picture(page: Page, name: string, width: number, height: number, hue: number) {
  return { name, mimeType: "image/png", buffer: await drawnPhoto(page, hue, width, height) };
}

it("profiles, dialogs, search, notifications, moderation and the visitor's page", async () => {
  const { browser, server } = shots;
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
  await edit.getByRole("button", { name: "Save" }).click();
  await edit.waitFor({ state: "detached", timeout: 30000 });
  await publish(a.page, "Lighthouse keepers wanted for the winter. Warm soup, long nights, #sea views.");
  await publish(a.page, "The lamp turned for the 10,000th time tonight.");
  await publish(c.page, "Cheap pills, click here");

  // Ben follows and mentions Ada; Cleo asks to join her circle.
  await b.page.goto(`${server.origin}/@ada?as=b`);
  await b.page.getByRole("button", { name: "Follow" }).click();
  await publish(b.page, "Met @ada at the cape today, what a view");
  await c.page.goto(`${server.origin}/@ada?as=c`);
  await c.page.getByRole("button", { name: "Ask to join" }).click();
  await c.page.getByRole("button", { name: "Requested" }).waitFor({ timeout: 20000 });
  await a.page.getByText("asked to join your circle").first().waitFor({ timeout: 30000 }).catch(() => undefined);

  // Each view and dialog: how it is reached on the page it is shot on, in the current look.
  type View = [Page, string, (lang: Lang, width: number) => Promise<void>];
  const dialog = async (page: Page, open: () => Promise<void>) => {
    await open();
    await page.getByRole("dialog").waitFor();
  };
  const spam = () => b.page.locator("article", { hasText: "Cheap pills" }).first();
  const views: View[] = [
    [a.page, "profile-own", own],
    [a.page, "edit-profile", (lang) => dialog(a.page, async () => {
      await own();
      await a.page.getByRole("button", { name: says(lang, "editProfile") }).click();
      // The published banner in full, not the preview standing in until it is fetched.
      await a.page.waitForFunction(() => document.querySelector<HTMLImageElement>('[role="dialog"] .profile-banner img')?.naturalWidth === 1500);
    })],
    [a.page, "circle", (lang) => dialog(a.page, async () => {
      await own();
      await a.page.getByRole("button", { name: says(lang, "yourCircle") }).click();
    })],
    [b.page, "profile-other", async () => void (await b.page.goto(`${server.origin}/@ada?as=b`))],
    // Ben reports Cleo's post in every look, so the queue counts the reports of the looks before.
    [b.page, "report", (lang) => dialog(b.page, async () => {
      await go(b.page, "Feed");
      await spam().waitFor({ timeout: 30000 });
      await spam().getByRole("button", { name: says(lang, "report") }).click();
    })],
    [b.page, "report-sent", async (lang) => {
      await b.page.getByRole("dialog").getByRole("button", { name: says(lang, "report") }).click();
      await b.page.getByRole("dialog").getByRole("status").waitFor({ timeout: 20000 });
    }],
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
    // Phones have no entry for moderation: a window narrowed while it is open shows it.
    [a.page, "moderation", async (_lang, width) => {
      if (width <= 760) await a.page.setViewportSize({ width: 1280, height: 800 });
      await go(a.page, "Moderation");
      await a.page.locator(".moderation-view").waitFor();
      await a.page.setViewportSize({ width, height: 800 });
    }],
  ];
  for (const [theme, lang] of LOOKS) {
    for (const p of [a.page, b.page, c.page]) await setLook(p, theme, lang);
    for (const w of WIDTHS) {
      const tag = `${w}-${theme}-${lang}`;
      for (const p of [a.page, b.page, c.page]) {
        await p.setViewportSize({ width: w, height: 800 });
        await p.reload();
        await settle(p);
      }
      for (const [page, name, show] of views) {
        await show(lang, w);
        await settle(page);
        await shots.shot(page, `social-${name}-${tag}`);
        // A dialog closes before the next view; the report dialog stays open for its sent state.
        if (name !== "report") await page.keyboard.press("Escape");
      }
      const visitor = await openPerson(browser, server.origin, "?as=visitor", { viewport: { width: w, height: 800 } });
      await setLook(visitor.page, theme, lang);
      await visitor.page.goto(`${server.origin}/@ada?as=visitor`);
      await visitor.page.locator(".profile-view").waitFor();
      await settle(visitor.page);
      await shots.shot(visitor.page, `social-visitor-${tag}`);
      await visitor.context.close();
    }
  }
}, 1800000);
