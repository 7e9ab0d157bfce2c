// The feed end to end against the real server in Chromium: Anna posts with a photo; Boris
// follows her, likes it, reposts it, quotes it and replies to it; Anna sees the counts move and opens the
// photo. One server and one browser for the file.
import { beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { useServerAndBrowser, type RunningServer } from "./harness";
import { drawnPhoto } from "./pictures";
import { openPerson, signUp, type Person } from "./people";

let server: RunningServer;
let browser: Browser;
let anna: Person;
let boris: Person;

useServerAndBrowser((stage) => ({ server, browser } = stage));

beforeAll(async () => {
  anna = await openPerson(browser, server.origin, "?as=anna", { viewport: { width: 1280, height: 860 } });
  boris = await openPerson(browser, server.origin, "?as=boris", { viewport: { width: 1280, height: 860 } });
  await signUp(anna.page, server.origin, "anna@example.com", "anna");
  await signUp(boris.page, server.origin, "boris@example.com", "boris");
}, 120000);

async function openFeed(page: Page): Promise<void> {
  await page.getByRole("button", { name: "Feed", exact: true }).click();
  await page.getByRole("tab", { name: "For you" }).waitFor();
}

/** The first card showing a post of `author` with the text (an original or a repost of it). */
const card = (page: Page, text: string, author = "anna") => page.locator(`article.post-card[aria-label="@${author}"]`, { hasText: text }).first();
// A post's action by its name, which carries the count shown beside it ("Like 2").
const action = (page: Page, text: string, name: string) => card(page, text).getByRole("button", { name: new RegExp(`^${name}( \\d+)?$`) });
const count = async (page: Page, text: string, name: string) => ((await action(page, text, name).locator(".count").innerText()).trim() || "0");

describe("the feed", () => {
  const words = "Sunrise over the bay #morning";

  it("a post with a photo is liked, reposted, quoted and replied to, and its author sees the counts", async () => {
    const a = anna.page;
    const b = boris.page;
    await openFeed(a);
    const composer = a.locator("form.composer-card").first();
    await composer.getByRole("textbox", { name: "What's new?" }).fill(words);
    await composer.locator('input[type="file"]').setInputFiles({ name: "bay.png", mimeType: "image/png", buffer: await drawnPhoto(a, 140, 900, 600) });
    await composer.locator(".composer-thumb img").waitFor();
    await composer.getByRole("checkbox", { name: "Mark as sensitive (18+)" }).waitFor();
    await composer.getByRole("button", { name: "Post", exact: true }).click();
    await card(a, words).waitFor({ timeout: 30000 });
    expect(await composer.getByRole("textbox", { name: "What's new?" }).inputValue()).toBe("");
    await expect.poll(() => card(a, words).locator(".media-tile").count()).toBe(1);

    await openFeed(b);
    await card(b, words).waitFor({ timeout: 30000 });
    // Boris follows Anna from her profile; her post is then in his Following tab.
    await card(b, words).getByRole("button", { name: "@anna", exact: true }).first().click();
    await b.getByRole("button", { name: "Follow", exact: true }).click();
    await b.getByRole("button", { name: "Following", exact: true }).waitFor();
    await openFeed(b);
    await b.getByRole("tab", { name: "Following" }).click();
    await card(b, words).waitFor({ timeout: 30000 });
    await b.getByRole("tab", { name: "For you" }).click();
    await action(b, words, "Like").click();
    await expect.poll(() => action(b, words, "Like").getAttribute("aria-pressed")).toBe("true");

    await action(b, words, "Repost").click();
    await b.getByRole("dialog", { name: "Share" }).getByRole("button", { name: "Repost", exact: true }).click();
    await b.getByText("boris reposted").first().waitFor({ timeout: 30000 });

    await action(b, words, "Repost").click();
    const share = b.getByRole("dialog", { name: "Share" });
    await share.getByRole("button", { name: "Quote" }).click();
    await share.getByRole("textbox").fill("Worth getting up for");
    await share.getByRole("button", { name: "Post", exact: true }).click();
    await share.waitFor({ state: "detached" });
    await card(b, "Worth getting up for", "boris").waitFor({ timeout: 30000 });

    await card(b, words).locator("time").first().click();
    await b.getByRole("button", { name: "Back" }).waitFor();
    const reply = b.getByRole("textbox", { name: /^Reply to / });
    await reply.fill("Lovely light @anna");
    await b.locator("form.composer-card").getByRole("button", { name: "Post", exact: true }).click();
    await b.locator("article.post-card.compact", { hasText: "Lovely light" }).waitFor({ timeout: 30000 });
    expect(await count(b, words, "Reply")).toBe("1");

    // Anna's feed refreshes on its own within its 12 s period.
    await expect.poll(() => count(a, words, "Like"), { timeout: 30000 }).toBe("1");
    await expect.poll(() => count(a, words, "Repost"), { timeout: 30000 }).toBe("2");
    await expect.poll(() => count(a, words, "Reply"), { timeout: 30000 }).toBe("1");
    await card(a, "Worth getting up for", "boris").waitFor();

    // The photo opens in full from its tile.
    await card(a, words).locator(".media-cover").click();
    await card(a, words).getByRole("img", { name: "Photo" }).waitFor({ timeout: 30000 });
  });
});
