// Who is in a group, end to end through the real server, core and Chromium: alice's second
// device approved from the New sign-in dialog joins every chat of hers; then alice and bob
// change the group in the same moment (alice removes cat while bob adds dan), both changes
// land one after the other, and every member reads everyone's later messages, so nobody was
// left on a fork. Last dan leaves: one of the others takes him out, and everyone sees that he
// left, once, with no removal notice after it.
import { beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { useServerAndBrowser, type RunningServer } from "./harness";
import { openChatRow, openPerson, probeUntilRead, say, signIn, signUp, startChatWith, waitForMessage, type Person } from "./people";

let server: RunningServer;
let browser: Browser;
let a1: Person;
let a2: Person;
let bob: Person;
let cat: Person;
let dan: Person;

useServerAndBrowser((stage) => ({ server, browser } = stage));

beforeAll(async () => {
  [a1, bob, cat, dan] = await Promise.all(["", "?as=b", "?as=c", "?as=d"].map((q) => openPerson(browser, server.origin, q)));
  await Promise.all([
    signUp(a1.page, server.origin, "alice@example.org", "alice"),
    signUp(bob.page, server.origin, "bob@example.org", "bob"),
    signUp(cat.page, server.origin, "cat@example.org", "cat"),
    signUp(dan.page, server.origin, "dan@example.org", "dan"),
  ]);
}, 120000);

const memberNames = (page: Page) => page.getByRole("list", { name: "Members" }).locator(".member-name").allInnerTexts();

describe("group, circle and device operations", () => {
  it("adds a device approved from the New sign-in dialog to every chat", async () => {
    await a1.page.getByRole("button", { name: "New group" }).click();
    const dialog = a1.page.getByRole("dialog", { name: "New group" });
    await dialog.getByRole("textbox", { name: "Group name" }).fill("Trip");
    await dialog.getByRole("textbox", { name: "Members" }).fill("bob, cat");
    await dialog.getByRole("button", { name: "Create group" }).click();
    await a1.page.getByRole("heading", { name: "Trip", exact: true }).waitFor({ timeout: 30000 });
    await say(a1.page, "Who brings the tent?");
    for (const p of [bob.page, cat.page]) {
      await openChatRow(p, "Trip", true);
      await waitForMessage(p, "Who brings the tent?");
      await p.getByRole("button", { name: "Accept" }).click();
    }
    await startChatWith(a1.page, "bob");
    await say(a1.page, "Just us");
    await openChatRow(bob.page, "alice");
    await waitForMessage(bob.page, "Just us");
    await bob.page.getByRole("button", { name: "Accept" }).click();
    a2 = await openPerson(browser, server.origin, "?as=a2");
    await signIn(a2.page, server.origin, "alice@example.org");
    const code = (await a2.page.getByRole("group", { name: "Code" }).innerText()).trim();
    const prompt = a1.page.getByRole("alertdialog", { name: "New sign-in" });
    await prompt.waitFor({ timeout: 20000 });
    expect(await prompt.getByLabel("Code").innerText()).toBe(code);
    await prompt.getByRole("button", { name: "Approve" }).click();
    await prompt.waitFor({ state: "detached" });
    await a2.page.getByText("@alice", { exact: true }).waitFor({ timeout: 30000 });

    // Alice's first device looks for the new one every 2 s and adds it to both chats; bob
    // writes until the new device reads him in each.
    // The chats are there from the backup before the device is in them.
    await openChatRow(a2.page, "bob");
    await probeUntilRead(bob.page, a2.page, "direct");
    await openChatRow(bob.page, "Trip", true);
    await openChatRow(a2.page, "Trip", true);
    await probeUntilRead(bob.page, a2.page, "group");
    // And it writes into both, read by the others.
    await openChatRow(a1.page, "Trip", true);
    await say(a2.page, "Hello from my laptop");
    for (const p of [a1.page, bob.page, cat.page]) await waitForMessage(p, "Hello from my laptop");
  }, 240000);

  it("lands two changes made in the same moment one after the other, with nobody on a fork", async () => {
    await openChatRow(a1.page, "Trip", true);
    await a1.page.getByRole("button", { name: "Group info" }).click();
    await bob.page.getByRole("button", { name: "Group info" }).click();
    const aliceInfo = a1.page.getByRole("dialog", { name: "Trip" });
    const bobInfo = bob.page.getByRole("dialog", { name: "Trip" });
    await bobInfo.getByRole("textbox", { name: "Add people" }).fill("dan");
    // Both click within the same second: one wins the epoch, the other retries on the next.
    await Promise.all([
      aliceInfo.getByRole("button", { name: "Remove @cat" }).click(),
      bobInfo.getByRole("button", { name: "Add", exact: true }).click(),
    ]);
    for (const p of [a1.page, bob.page]) {
      await expect.poll(async () => (await memberNames(p)).sort(), { timeout: 60000 }).toEqual(["@alice", "@bob", "@dan"]);
    }
    expect(await bob.page.getByRole("alert").count()).toBe(0);
    for (const p of [a1.page, bob.page]) await p.keyboard.press("Escape");

    await cat.page.locator("ol.messages .notice", { hasText: "@alice removed you from the group" }).waitFor({ timeout: 30000 });
    await openChatRow(dan.page, "Trip", true);
    await dan.page.getByRole("button", { name: "Accept" }).click();
    await openChatRow(a2.page, "Trip", true);

    const writers: [Person, string][] = [[a1, "from alice"], [a2, "from alice's laptop"], [bob, "from bob"], [dan, "from dan"]];
    for (const [w, text] of writers) await say(w.page, text);
    for (const [reader] of writers) {
      for (const [, text] of writers) await waitForMessage(reader.page, text, 40000);
    }
    // Cat is out: nothing written after the removal reaches her.
    expect(await cat.page.locator("ol.messages .bubble-text", { hasText: "from dan" }).count()).toBe(0);
  }, 180000);

  it("takes out a member who left, noticed once as leaving and never as removed", async () => {
    await dan.page.getByRole("button", { name: "Group info" }).click();
    const danInfo = dan.page.getByRole("dialog", { name: "Trip" });
    await danInfo.getByRole("button", { name: "Leave group" }).click();
    await danInfo.getByRole("group", { name: "Leave group" }).getByRole("button", { name: "Leave" }).click();
    await danInfo.waitFor({ state: "detached" });
    await dan.page.getByRole("button", { name: /^Trip\b/ }).waitFor({ state: "detached" });

    const stayers = [a1.page, a2.page, bob.page];
    const notices = (p: Page, text: string | RegExp) => p.locator("ol.messages .notice", { hasText: text });
    for (const p of stayers) await notices(p, "@dan left the group").first().waitFor({ timeout: 30000 });
    // One of the three removes him under a claim within 3 s; the others take in that commit.
    for (const p of stayers) {
      await p.getByRole("button", { name: "Group info" }).click();
      await expect.poll(async () => (await memberNames(p)).sort(), { timeout: 30000 }).toEqual(["@alice", "@bob"]);
      await p.keyboard.press("Escape");
    }
    for (const p of stayers) {
      expect(await notices(p, "@dan left the group").count()).toBe(1);
      expect(await notices(p, /removed @dan/).count()).toBe(0);
    }
    await say(bob.page, "just the two of us");
    for (const p of [a1.page, a2.page]) await waitForMessage(p, "just the two of us");
  }, 120000);
});
