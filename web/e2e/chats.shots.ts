// Screenshots of the chat list and a busy conversation at four widths, dark and light,
// English and Russian, plus the message menu and the dialogs:
// VELT_SHOTS=dir npx vitest run --config vitest.shots.config.ts e2e/chats.shots.ts
import { afterAll, beforeAll, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { launchBrowser, startServer, type RunningServer } from "./harness";
import { openChatRow, openPerson, say, signUp, startChatWith, waitForMessage } from "./people";

let server: RunningServer;
let browser: Browser;
const dir = process.env.VELT_SHOTS ?? "/tmp/velt-shots";
const WIDTHS = [1280, 1000, 820, 420];

beforeAll(async () => {
  mkdirSync(dir, { recursive: true });
  server = await startServer();
  browser = await launchBrowser(["--use-gl=angle", "--use-angle=swiftshader", "--enable-unsafe-swiftshader"]);
}, 60000);

afterAll(async () => {
  await browser?.close();
  await server?.stop();
});

async function menuOf(page: Page, text: string) {
  const row = page.locator("ol.messages li.message", { hasText: text }).last();
  await row.hover();
  await row.getByRole("button", { name: "Message actions" }).click();
}

it("chat list, conversation, menu and dialogs", async () => {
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
  // A request from Lena and a group.
  await startChatWith(c.page, "mira");
  await say(c.page, "Hi, we met at the meetup");
  await a.page.getByRole("button", { name: "New group" }).click();
  await a.page.getByRole("textbox", { name: "Group name" }).fill("Weekend trip");
  await a.page.getByRole("textbox", { name: "Members" }).fill("@oskar");
  await a.page.getByRole("button", { name: "Create group" }).click();
  await a.page.getByRole("heading", { name: "Weekend trip", exact: true }).waitFor({ timeout: 30000 });
  await say(a.page, "Who brings the tent?");
  await openChatRow(a.page, "oskar");
  await b.page.getByRole("textbox", { name: "Message" }).pressSequentially("I will");

  for (const theme of ["dark", "light"]) {
    for (const lang of ["en", "ru"]) {
      await a.page.evaluate(([t, l]) => {
        localStorage.setItem("velt:theme", t!);
        localStorage.setItem("velt:lang", l!);
      }, [theme, lang]);
      for (const w of WIDTHS) {
        await a.page.setViewportSize({ width: w, height: 800 });
        await a.page.reload();
        await a.page.waitForFunction(() => document.documentElement.dataset.status === "online");
        await a.page.locator(".chat-row").first().waitFor();
        await a.page.waitForTimeout(700);
        await a.page.screenshot({ path: join(dir, `chats-list-${w}-${theme}-${lang}.png`) });
        await a.page.locator(".chat-row", { hasText: "@oskar" }).first().click();
        await a.page.locator("ol.messages li.message").first().waitFor();
        await a.page.waitForTimeout(700);
        await a.page.screenshot({ path: join(dir, `chats-conversation-${w}-${theme}-${lang}.png`) });
      }
    }
  }
  await a.page.evaluate(() => localStorage.setItem("velt:lang", "en"));
  await a.page.setViewportSize({ width: 1280, height: 800 });
  await a.page.reload();
  await openChatRow(a.page, "oskar");
  await menuOf(a.page, "Lovely");
  await a.page.getByRole("menuitem", { name: "More reactions" }).click();
  await a.page.screenshot({ path: join(dir, "chats-menu.png") });
  await a.page.keyboard.press("Escape");
  await a.page.getByRole("button", { name: "Verify" }).click();
  await a.page.waitForTimeout(300);
  await a.page.screenshot({ path: join(dir, "chats-safety.png") });
  await a.page.keyboard.press("Escape");
  await openChatRow(a.page, "Weekend trip", true);
  await a.page.getByRole("button", { name: "Group info" }).click();
  await a.page.waitForTimeout(300);
  await a.page.screenshot({ path: join(dir, "chats-group-info.png") });
  await a.page.keyboard.press("Escape");
  await a.page.getByRole("button", { name: "New group" }).click();
  await a.page.waitForTimeout(300);
  await a.page.screenshot({ path: join(dir, "chats-new-group.png") });
}, 600000);
