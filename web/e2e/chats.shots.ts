// Screenshots of the chat list, a conversation with every kind of text message, the message
// menu and each dialog, at four widths, dark and light, English and Russian
// (`make screenshots`, or VELT_SHOTS=dir npx vitest run --config vitest.shots.config.ts e2e/chats.shots.ts).
import { it } from "vitest";
import type { Page } from "playwright-core";
import { chatsView, openChatRow, openPerson, say, signUp, startChatWith, toChatList, waitForMessage } from "./people";
import { inEveryLook, says, useShots, type Lang } from "./shots";

const shots = useShots("chats");
const WIDTHS = [1280, 1000, 820, 390];

async function menuOf(page: Page, text: string) {
  // By the message's own text: a quote of it in a reply must not match.
  const row = page.locator("ol.messages li.message").filter({ has: page.locator(".bubble-text", { hasText: text }) }).last();
  await row.hover();
  await row.getByRole("button", { name: /^(Message actions|Действия)/ }).click();
  await page.getByRole("menu").waitFor();
}

async function openChat(page: Page, title: string) {
  await chatsView(page);
  await page.locator(".chat-row", { hasText: title }).first().click();
  await page.locator("ol.messages li.message").first().waitFor();
}

/**
 * Each screen in every width, theme and language: one reload per theme and language (both are
 * read at start), then per width `reach` gets there and, after the shot, Escape and Back leave.
 */
async function shoot(page: Page, name: string, reach: (lang: Lang) => Promise<void>) {
  await inEveryLook(page, async (theme, lang) => {
    for (const w of WIDTHS) {
      await page.setViewportSize({ width: w, height: 800 });
      await reach(lang);
      // Entrance animations settle, and the scroll to the newest message ends.
      await page.waitForTimeout(600);
      await shots.shot(page, `chats-${name}-${w}-${theme}-${lang}`);
      await page.keyboard.press("Escape");
      const back = page.locator("section.chat-pane button.back");
      if (await back.isVisible()) await back.click();
    }
  });
}

it("chat list, conversation, menu and dialogs", async () => {
  const { browser, server } = shots;
  const a = await openPerson(browser, server.origin, "", { viewport: { width: 1280, height: 800 } });
  const b = await openPerson(browser, server.origin, "?as=b");
  const c = await openPerson(browser, server.origin, "?as=c");
  await signUp(a.page, server.origin, "mira@example.org", "mira");
  await signUp(b.page, server.origin, "oskar@example.org", "oskar");
  await signUp(c.page, server.origin, "lena@example.org", "lena");
  await startChatWith(b.page, "mira");
  await say(b.page, "Hey Mira! Did the new build land?");
  await openChatRow(a.page, "oskar");
  await a.page.getByRole("button", { name: "Accept" }).click();
  await say(a.page, "It did. Keys never leave the device.");
  await say(a.page, "Runs group messages that come close together,\nand Shift+Enter breaks a line.");
  await waitForMessage(b.page, "Runs group");
  await say(b.page, "Lovely. What about reactions?");
  await waitForMessage(a.page, "reactions");
  await menuOf(a.page, "Lovely");
  await a.page.getByRole("menuitem", { name: "React 🔥" }).click();
  await menuOf(a.page, "Lovely");
  await a.page.getByRole("menuitem", { name: "Reply" }).click();
  await say(a.page, "Like this one 🔥");
  await menuOf(a.page, "It did.");
  await a.page.getByRole("menuitem", { name: "Edit" }).click();
  await a.page.getByRole("textbox", { name: "Message" }).fill("It did. Keys never leave your device.");
  await a.page.getByRole("textbox", { name: "Message" }).press("Enter");
  await waitForMessage(b.page, "Like this one");
  await menuOf(b.page, "Like this one");
  await b.page.getByRole("menuitem", { name: "React 👍" }).click();
  // A reply whose original is then deleted on this device: the quote says it is gone.
  await say(b.page, "A typo: tomorow");
  await waitForMessage(a.page, "tomorow");
  await menuOf(a.page, "tomorow");
  await a.page.getByRole("menuitem", { name: "Reply" }).click();
  await say(a.page, "Spotted it");
  await menuOf(a.page, "tomorow");
  await a.page.getByRole("menuitem", { name: "Delete for me" }).click();
  // A request from Lena and a group with its notices.
  await startChatWith(c.page, "mira");
  await say(c.page, "Hi, we met at the meetup");
  await toChatList(a.page);
  await a.page.getByRole("button", { name: "New group" }).click();
  await a.page.getByRole("textbox", { name: "Group name" }).fill("Weekend trip");
  await a.page.getByRole("textbox", { name: "Members" }).fill("@oskar");
  await a.page.getByRole("button", { name: "Create group" }).click();
  await a.page.getByRole("heading", { name: "Weekend trip", exact: true }).waitFor({ timeout: 30000 });
  await say(a.page, "Who brings the tent?");
  await openChatRow(a.page, "oskar");
  await b.page.getByRole("textbox", { name: "Message" }).pressSequentially("I will");

  await shoot(a.page, "list", async () => {
    await chatsView(a.page);
    await a.page.locator(".chat-row").first().waitFor();
  });
  await shoot(a.page, "conversation", () => openChat(a.page, "@oskar"));
  await shoot(a.page, "menu", async () => {
    await openChat(a.page, "@oskar");
    await menuOf(a.page, "Lovely");
  });
  await shoot(a.page, "safety", async () => {
    await openChat(a.page, "@oskar");
    await a.page.locator(".chat-head-bar .head-action").click();
    await a.page.getByRole("dialog").waitFor();
  });
  await shoot(a.page, "group-info", async () => {
    await openChat(a.page, "Weekend trip");
    await a.page.locator(".chat-head-bar .head-action").click();
    await a.page.getByRole("dialog").waitFor();
  });
  await shoot(a.page, "new-group", async () => {
    await chatsView(a.page);
    await a.page.locator(".list-head-bar button.icon:not(.list-settings)").click();
    await a.page.getByRole("dialog").waitFor();
  });
  // Keyboard focus: from the search field past the three filters to the first chat.
  await shoot(a.page, "focus", async () => {
    await chatsView(a.page);
    await a.page.locator(".list-pane input").click();
    for (let i = 0; i < 4; i++) await a.page.keyboard.press("Tab");
  });
  await shoot(a.page, "settings", async () => {
    await chatsView(a.page);
    const rail = a.page.locator(".rail-item[aria-haspopup=dialog]");
    await (await rail.isVisible() ? rail : a.page.locator(".list-settings")).click();
    await a.page.getByRole("dialog").waitFor();
  });
  // The composer with a long draft of several lines, then that draft under a reply bar and an
  // edit bar whose quoted texts are longer than the bar.
  const draft = "A long draft that runs past one line of the field, so it wraps and the field grows.\nA second line.\nA third line, and https://example.org/a/rather/long/link/that/has/no/spaces/to/break/at";
  await shoot(a.page, "composer-draft", async () => {
    await openChat(a.page, "@oskar");
    await a.page.locator(".composer textarea").fill(draft);
  });
  await shoot(a.page, "composer-reply", async (lang) => {
    await openChat(a.page, "@oskar");
    await menuOf(a.page, "Runs group");
    await a.page.getByRole("menuitem", { name: says(lang, "reply"), exact: true }).click();
  });
  await shoot(a.page, "composer-edit", async (lang) => {
    await openChat(a.page, "@oskar");
    await menuOf(a.page, "Runs group");
    await a.page.getByRole("menuitem", { name: says(lang, "edit"), exact: true }).click();
  });
}, 900000);
