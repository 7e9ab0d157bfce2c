// The public side with three people against the real server: Ada sets her photo and banner;
// Cleo finds Ada by search and Ada's post by a word in it; Ada lets Ben into her circle and her
// circle post reaches him alone; Ben reports two of Cleo's posts; Ada, the administrator (named
// by her account fingerprint in the server's `--admins`), hides one from the queue and it
// disappears for everyone, then bans Cleo, who can no longer post; on a phone her own profile
// leads her to the queue.
import { expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { useServerAndBrowser, type RunningServer } from "./harness";
import { fingerprintOf, go, publish, syncNow } from "./social-steps";
import { openPerson, signUp } from "./people";
import { drawnPhoto } from "./pictures";

let server: RunningServer;
let browser: Browser;

useServerAndBrowser((stage) => ({ server, browser } = stage));

const card = (page: Page, text: string) => page.locator("article", { hasText: text });
const wide = { viewport: { width: 1280, height: 800 } };

it("search, a circle post, report, hide and ban across three people", async () => {
  const a = await openPerson(browser, server.origin, "?as=a", wide);
  await signUp(a.page, server.origin, "ada@example.test", "ada");
  // The administrator is a setting of the server, by fingerprint: start it again with Ada's.
  await server.restart(["--admins", await fingerprintOf(server, "ada")]);
  // The page learns at its start whether the account moderates.
  await a.page.reload();
  const b = await openPerson(browser, server.origin, "?as=b", wide);
  const c = await openPerson(browser, server.origin, "?as=c", wide);
  await signUp(b.page, server.origin, "ben@example.test", "ben");
  await signUp(c.page, server.origin, "cleo@example.test", "cleo");

  // Ada's photo and banner: reopened, the edit dialog shows the published pictures in full as
  // her profile page does, not their small previews stretched.
  await a.page.goto(`${server.origin}/@ada?as=a`);
  await a.page.getByRole("button", { name: "Edit profile" }).click();
  const edit = a.page.getByRole("dialog", { name: "Edit profile" });
  const pick = async (nth: number, width: number, height: number) =>
    edit.locator('input[type="file"]').nth(nth).setInputFiles({ name: "picture.png", mimeType: "image/png", buffer: await drawnPhoto(a.page, 200, width, height) });
  await pick(0, 600, 600);
  await pick(1, 1800, 600);
  await edit.getByRole("button", { name: "Save" }).click();
  await edit.waitFor({ state: "detached", timeout: 30000 });
  await a.page.getByRole("button", { name: "Edit profile" }).click();
  const widths = () => edit.locator("img").evaluateAll((images) => images.map((i) => (i as HTMLImageElement).naturalWidth));
  // Both are prepared to their longest side: 1500 px for a banner, 400 px for a photo.
  await expect.poll(widths, { timeout: 20000 }).toEqual([1500, 400]);
  await a.page.keyboard.press("Escape");

  await publish(a.page, "Lighthouse keepers wanted for the winter");
  await card(a.page, "Lighthouse keepers").first().waitFor({ timeout: 30000 });
  await publish(c.page, "Cheap pills, click here");
  await publish(c.page, "More cheap pills");

  // Cleo finds Ada, and Ada's post by one of its words.
  await go(c.page, "Search");
  const field = c.page.getByRole("searchbox", { name: "Search" });
  await field.fill("ada");
  await field.press("Enter");
  await c.page.getByRole("button", { name: /@ada/ }).waitFor({ timeout: 20000 });
  await field.fill("lighthouse");
  await field.press("Enter");
  await card(c.page, "Lighthouse keepers").waitFor({ timeout: 20000 });
  expect(await c.page.getByRole("heading", { name: "People" }).count()).toBe(0);

  // Ben asks to join Ada's circle and she lets him in: her circle post opens for him and
  // never shows for Cleo, who sees the public post Ada writes after it.
  await b.page.goto(`${server.origin}/@ada?as=b`);
  await b.page.getByRole("button", { name: "Ask to join" }).click();
  await b.page.getByRole("button", { name: "Requested" }).waitFor();
  await go(a.page, "Notifications");
  await a.page.getByRole("button", { name: "Let in" }).click({ timeout: 30000 });
  await a.page.getByText("No notifications yet.").waitFor({ timeout: 30000 });
  await b.page.getByText("You're in the circle").waitFor({ timeout: 30000 });
  await go(a.page, "Feed");
  await a.page.getByRole("button", { name: "Circle", exact: true }).click();
  await a.page.getByRole("textbox", { name: "What's new?" }).fill("Circle only: the key is under the mat");
  await a.page.getByRole("button", { name: "Post", exact: true }).click();
  await card(a.page, "the key is under the mat").waitFor({ timeout: 30000 });
  await a.page.getByRole("button", { name: "Everyone", exact: true }).click();
  await publish(a.page, "Public again: the lamp is lit");
  await go(b.page, "Feed");
  await syncNow(b.page);
  await card(b.page, "the key is under the mat").waitFor({ timeout: 30000 });
  await go(c.page, "Feed");
  await syncNow(c.page);
  await card(c.page, "the lamp is lit").waitFor({ timeout: 30000 });
  expect(await card(c.page, "the key is under the mat").count()).toBe(0);

  // Ben reports both of Cleo's posts.
  await go(b.page, "Feed");
  await syncNow(b.page);
  for (const [text, reason] of [["Cheap pills, click here", "Spam"], ["More cheap pills", "Illegal content"]] as const) {
    const post = card(b.page, text).first();
    await post.waitFor({ timeout: 30000 });
    await post.getByRole("button", { name: "Report" }).click();
    const dialog = b.page.getByRole("dialog", { name: "Report a post by @cleo" });
    await dialog.getByRole("radio", { name: reason }).check();
    await dialog.getByRole("button", { name: "Report" }).click();
    await dialog.getByText("Thanks. The report was sent.").waitFor();
    await dialog.getByRole("button", { name: "Done" }).click();
  }

  // Ada hides the first from the queue: it leaves the queue and everyone's feed.
  await go(a.page, "Moderation");
  const queue = a.page.locator(".report-list > li");
  await queue.filter({ hasText: "Cheap pills, click here" }).getByRole("button", { name: "Hide post" }).click();
  await expect.poll(() => queue.filter({ hasText: "Cheap pills, click here" }).count(), { timeout: 20000 }).toBe(0);
  for (const p of [a.page, b.page, c.page]) {
    await go(p, "Feed");
    await syncNow(p);
    await expect.poll(() => card(p, "Cheap pills, click here").count(), { timeout: 30000 }).toBe(0);
  }

  // Then bans Cleo from the other report (after the confirmation): Cleo can no longer post.
  await go(a.page, "Moderation");
  const other = queue.filter({ hasText: "More cheap pills" });
  await other.getByRole("button", { name: "Ban @cleo" }).click();
  await other.getByRole("button", { name: "Ban @cleo" }).click();
  await a.page.getByText("No reports to review.").waitFor({ timeout: 20000 });
  await publish(c.page, "Am I still here?");
  await c.page.getByText("This account can no longer post publicly.").waitFor({ timeout: 20000 });
  await syncNow(b.page);
  await expect.poll(() => card(b.page, "More cheap pills").count(), { timeout: 30000 }).toBe(0);

  // Ben's own profile on a small phone in Russian: both actions stay on the screen.
  await b.page.evaluate(() => localStorage.setItem("velt:lang", "ru"));
  await b.page.setViewportSize({ width: 360, height: 780 });
  await b.page.reload();
  await b.page.getByRole("navigation").getByRole("button", { name: /^Профиль/ }).click();
  for (const name of ["Ваш круг", "Изменить профиль"]) {
    const action = (await b.page.getByRole("button", { name, exact: true }).boundingBox())!;
    expect(action.x).toBeGreaterThanOrEqual(0);
    expect(action.x + action.width).toBeLessThanOrEqual(360);
  }
  expect(await b.page.getByRole("button", { name: "Модерация" }).count()).toBe(0);

  // Ada on a phone has no rail: her own profile leads to the queue, by keyboard too, and its
  // entry stays on the screen beside the other two.
  await a.page.setViewportSize({ width: 360, height: 780 });
  await go(a.page, "Profile");
  const moderate = a.page.getByRole("button", { name: "Moderation" });
  for (const action of [moderate, a.page.getByRole("button", { name: "Your circle" }), a.page.getByRole("button", { name: "Edit profile" })]) {
    const box = (await action.boundingBox())!;
    expect(box.x).toBeGreaterThanOrEqual(0);
    expect(box.x + box.width).toBeLessThanOrEqual(360);
  }
  await a.page.getByRole("button", { name: "Your circle" }).focus();
  await a.page.keyboard.press("Shift+Tab");
  expect(await moderate.evaluate((button) => button === document.activeElement)).toBe(true);
  await a.page.keyboard.press("Enter");
  await a.page.getByText("No reports to review.").waitFor({ timeout: 20000 });
}, 240000);
