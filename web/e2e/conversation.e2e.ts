// The conversation as two people use it through the real server: typing and read ticks, a
// reply from the menu, a reaction, an edit, a deletion for everyone, the message search, a
// line break with Shift+Enter, the safety number the same on both sides; a group of three
// created from the new-group dialog and renamed in group info.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { launchBrowser, startServer, type RunningServer } from "./harness";
import { messages, openChatRow, openPerson, say, signUp, startChatWith, waitForMessage, type Person } from "./people";

let server: RunningServer;
let browser: Browser;
let a: Person;
let b: Person;

beforeAll(async () => {
  server = await startServer();
  browser = await launchBrowser();
  a = await openPerson(browser, server.origin);
  b = await openPerson(browser, server.origin);
  await signUp(a.page, server.origin, "ann@example.org", "ann");
  await signUp(b.page, server.origin, "ben@example.org", "ben");
}, 120000);

afterAll(async () => {
  await browser?.close();
  await server?.stop();
});

/** Opens the action menu of the message with this text, as a mouse user does. */
async function menuOf(page: Page, text: string) {
  const row = page.locator("ol.messages li.message", { hasText: text }).last();
  await row.hover();
  await row.getByRole("button", { name: "Message actions" }).click();
  const menu = page.getByRole("menu", { name: "Message actions" });
  await menu.waitFor();
  return menu;
}

describe("a conversation", () => {
  it("typing, read ticks, reply, reaction, edit, delete for everyone", async () => {
    await startChatWith(a.page, "ben");
    await say(a.page, "Hello Ben");
    await openChatRow(b.page, "ann");
    await b.page.getByRole("button", { name: "Accept" }).click();
    // Ben types: Ann's header says so.
    await b.page.getByRole("textbox", { name: "Message" }).pressSequentially("Hi A");
    await a.page.getByText("typing…", { exact: true }).waitFor({ timeout: 20000 });
    await b.page.getByRole("textbox", { name: "Message" }).fill("Hi Ann");
    await b.page.getByRole("textbox", { name: "Message" }).press("Enter");
    await waitForMessage(a.page, "Hi Ann");
    await a.page.getByText("Read", { exact: true }).first().waitFor({ timeout: 20000 });

    // A reply chosen from the menu: the bar names Ben, the quote reaches his side.
    await (await menuOf(a.page, "Hi Ann")).getByRole("menuitem", { name: "Reply" }).click();
    await a.page.getByText("Reply to @ben").waitFor();
    await say(a.page, "Replying to you");
    await b.page.locator("ol.messages li.message", { hasText: "Replying to you" }).locator(".quote", { hasText: "Hi Ann" }).waitFor({ timeout: 20000 });

    // A reaction from Ben shows on Ann's bubble with his name.
    await (await menuOf(b.page, "Hello Ben")).getByRole("menuitem", { name: "React 👍" }).click();
    await a.page.getByRole("button", { name: "👍 1 · @ben" }).waitFor({ timeout: 20000 });

    // Ann edits her first message; Ben sees the new text marked edited.
    await (await menuOf(a.page, "Hello Ben")).getByRole("menuitem", { name: "Edit" }).click();
    const box = a.page.getByRole("textbox", { name: "Message" });
    expect(await box.inputValue()).toBe("Hello Ben");
    await box.fill("Hello, Ben!");
    await a.page.getByRole("button", { name: "Save" }).click();
    await b.page.locator("ol.messages li.message", { hasText: "Hello, Ben!" }).getByText("edited").waitFor({ timeout: 20000 });

    // Deleted for everyone after the confirmation: gone on both sides.
    const menu = await menuOf(a.page, "Replying to you");
    await menu.getByRole("menuitem", { name: "Delete for everyone" }).click();
    await menu.getByText("Delete this message for everyone?").waitFor();
    await menu.getByRole("menuitem", { name: "Delete for everyone" }).click();
    await expect.poll(() => messages(b.page), { timeout: 20000 }).toEqual(["Hello, Ben!", "Hi Ann"]);
    expect(await messages(a.page)).toEqual(["Hello, Ben!", "Hi Ann"]);
  });

  it("Escape closes the menu; arrow keys move through it; Shift+Enter breaks the line", async () => {
    const menu = await menuOf(a.page, "Hi Ann");
    await a.page.keyboard.press("ArrowRight");
    expect(await a.page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("React ❤️");
    await a.page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });
    const box = a.page.getByRole("textbox", { name: "Message" });
    await box.fill("two");
    await box.press("Home");
    await box.type("one");
    await box.press("Shift+Enter");
    expect(await box.inputValue()).toBe("one\ntwo");
    await box.press("Enter");
    await waitForMessage(b.page, "one\ntwo");
  });

  it("search finds messages; the safety number is the same on both sides", async () => {
    const search = a.page.getByRole("textbox", { name: "Start a chat" });
    await search.fill("hi a");
    const found = a.page.getByRole("list", { name: "Messages" });
    await found.getByRole("button", { name: /Hi Ann/ }).click();
    expect(await search.inputValue()).toBe("");

    const numbers: string[] = [];
    for (const p of [a.page, b.page]) {
      await p.getByRole("button", { name: "Verify" }).click();
      const dialog = p.getByRole("dialog", { name: "Safety number" });
      await dialog.waitFor();
      numbers.push((await dialog.getByLabel("Safety number").getAttribute("data-number")) ?? "");
      await p.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
    }
    expect(numbers[0]).toMatch(/\d{5}/);
    expect(numbers[0]).toBe(numbers[1]);
  });
});

describe("a group", () => {
  it("is created for three from the new-group dialog and renamed in group info", async () => {
    const c = await openPerson(browser, server.origin, "?as=c");
    await signUp(c.page, server.origin, "cat@example.org", "cat");
    await a.page.getByRole("button", { name: "New group" }).click();
    const dialog = a.page.getByRole("dialog", { name: "New group" });
    const create = dialog.getByRole("button", { name: "Create group" });
    await dialog.getByRole("textbox", { name: "Group name" }).fill("Trip");
    expect(await create.isDisabled()).toBe(true);
    await dialog.getByRole("textbox", { name: "Members" }).fill("@Ben, cat; ann");
    await create.click();
    await a.page.getByRole("heading", { name: "Trip", exact: true }).waitFor({ timeout: 30000 });
    await a.page.getByText("3 members · end-to-end encrypted · MLS").waitFor();
    await say(a.page, "Who brings the tent?");
    for (const p of [b.page, c.page]) {
      await openChatRow(p, "Trip", true);
      await p.getByRole("heading", { name: "You were added to “Trip”" }).waitFor();
      await waitForMessage(p, "Who brings the tent?");
      await p.getByRole("button", { name: "Accept" }).click();
    }
    await a.page.getByRole("button", { name: "Group info" }).click();
    const info = a.page.getByRole("dialog", { name: "Trip" });
    await info.getByRole("textbox", { name: "Group name" }).fill("Road trip");
    await info.getByRole("button", { name: "Rename" }).click();
    await a.page.getByRole("dialog", { name: "Road trip" }).waitFor();
    await a.page.keyboard.press("Escape");
    await a.page.getByRole("heading", { name: "Road trip", exact: true }).waitFor();
    for (const p of [b.page, c.page]) await p.getByRole("heading", { name: "Road trip", exact: true }).waitFor({ timeout: 30000 });
    await c.context.close();
  });
});
