// Screenshots of the feed, the post view and the share dialog (repost or quote) at a desktop
// and a phone width, dark and light, English and Russian:
// VELT_SHOTS=dir npx vitest run --config vitest.shots.config.ts e2e/feed.shots.ts
import { it } from "vitest";
import type { Page } from "playwright-core";
import { drawnPhoto } from "./pictures";
import { openPerson, signUp } from "./people";
import { DESKTOP_AND_PHONE, LOOKS, says, setLook, useShots } from "./shots";

const shots = useShots("feed");

async function post(page: Page, text: string, photos: Buffer[] = [], sensitive = false): Promise<void> {
  const composer = page.locator("form.composer-card").first();
  await composer.getByRole("textbox").fill(text);
  if (photos.length) {
    await composer.locator('input[type="file"]').setInputFiles(photos.map((buffer, i) => ({ name: `p${i}.png`, mimeType: "image/png", buffer })));
    await composer.locator(".composer-thumb img").nth(photos.length - 1).waitFor();
    if (sensitive) await composer.getByRole("checkbox").check();
  }
  await composer.getByRole("button", { name: /^(Post|Опубликовать)$/ }).click();
  await page.locator("article.post-card", { hasText: text.slice(0, 20) }).first().waitFor({ timeout: 30000 });
}

it("feed and post view", async () => {
  const { browser, server } = shots;
  const a = await openPerson(browser, server.origin, "", { viewport: { width: 1280, height: 860 } });
  const b = await openPerson(browser, server.origin, "?as=b", { viewport: { width: 1280, height: 860 } });
  await signUp(a.page, server.origin, "mira@example.org", "mira");
  await signUp(b.page, server.origin, "oskar@example.org", "oskar");
  for (const p of [a.page, b.page]) await p.getByRole("button", { name: "Feed", exact: true }).click();
  await post(b.page, "First light over the harbour this morning. #sunrise https://example.org/harbour-webcam/live", [await drawnPhoto(b.page, 200)]);
  await post(b.page, "Two views of the same hill", [await drawnPhoto(b.page, 100), await drawnPhoto(b.page, 30)]);
  await post(b.page, "Behind the cut: the unedited one", [await drawnPhoto(b.page, 320)], true);
  await post(a.page, "Keys never leave the device, and the feed is ranked here too. @oskar did you see?");
  const first = a.page.locator("article.post-card", { hasText: "First light" }).first();
  await first.waitFor({ timeout: 30000 });
  await first.getByRole("button", { name: "Like", exact: true }).click();
  await first.locator("time").click();
  await a.page.getByRole("textbox", { name: /^Reply to / }).fill("Gorgeous colours!");
  await a.page.locator("form.composer-card").getByRole("button", { name: "Post", exact: true }).click();
  await a.page.locator("article.post-card.compact", { hasText: "Gorgeous" }).waitFor({ timeout: 30000 });
  const postUrl = a.page.url();

  for (const [theme, lang] of LOOKS) {
    await setLook(a.page, theme, lang);
    for (const w of DESKTOP_AND_PHONE) {
      const tag = `${w}-${theme}-${lang}`;
      await a.page.setViewportSize({ width: w, height: 860 });
      await a.page.goto(`${server.origin}/app/`);
      await a.page.waitForFunction(() => document.documentElement.dataset.status === "online");
      await a.page.locator("article.post-card").nth(3).waitFor({ timeout: 30000 });
      await a.page.waitForTimeout(700);
      await shots.shot(a.page, `feed-${tag}`);
      const card = a.page.locator("article.post-card", { hasText: "First light" }).first();
      await card.getByRole("button", { name: says(lang, "repost"), exact: true }).click();
      const share = a.page.getByRole("dialog");
      await share.waitFor();
      await a.page.waitForTimeout(300);
      await shots.shot(a.page, `feed-share-${tag}`);
      await share.getByRole("button", { name: says(lang, "quote"), exact: true }).click();
      await share.getByRole("textbox").fill("The harbour, as seen from the hill");
      await a.page.waitForTimeout(300);
      await shots.shot(a.page, `feed-quote-${tag}`);
      await a.page.keyboard.press("Escape");
      await share.waitFor({ state: "detached" });
      await a.page.goto(postUrl);
      await a.page.locator("article.post-card.compact").first().waitFor({ timeout: 30000 });
      await a.page.waitForTimeout(700);
      await shots.shot(a.page, `feed-post-${tag}`);
    }
  }
}, 900000);
