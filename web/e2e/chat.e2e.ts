// Two people chat end to end through the real server, core and Chromium: a chat by username,
// the request accepted, messages both ways with their delivery states, history across
// reloads, five messages sent while the server is killed arriving once each, in order (a sixth
// sent after them shows that no copy of one came late); then
// a second device of alice approved from her first (reloaded while it fetches the history, and
// joining all the same), and a restore with her recovery key.
import { beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { expectAccessible } from "./axe";
import { useServerAndBrowser, type RunningServer } from "./harness";
import { holdRequests, KIND, messages, openChatRow, openPerson, say, signIn, signUp, startChatWith, waitForMessage, type Person } from "./people";

let server: RunningServer;
let browser: Browser;
let a: Person;
let b: Person;
let aliceKey = "";

useServerAndBrowser((stage) => ({ server, browser } = stage));

beforeAll(async () => {
  a = await openPerson(browser, server.origin);
  b = await openPerson(browser, server.origin);
  aliceKey = await signUp(a.page, server.origin, "alice@example.org", "alice");
  await signUp(b.page, server.origin, "bob@example.org", "bob");
}, 120000);

describe("two people", () => {
  it("chat by username: request, accept, messages both ways, delivery states, history after reload", async () => {
    await startChatWith(a.page, "@Bob");
    await say(a.page, "Hello Bob");
    await waitForMessage(a.page, "Hello Bob");
    await a.page.getByText("Sent", { exact: true }).waitFor({ timeout: 20000 });

    await openChatRow(b.page, "alice");
    await b.page.getByRole("heading", { name: "@alice wants to chat" }).waitFor();
    await waitForMessage(b.page, "Hello Bob");
    await b.page.getByRole("button", { name: "Accept" }).click();
    await say(b.page, "Hi Alice");
    await waitForMessage(a.page, "Hi Alice");
    // Bob has the chat open, so his device reports it read.
    await a.page.getByText("Read", { exact: true }).waitFor({ timeout: 20000 });

    for (const p of [a, b]) await p.page.reload();
    await openChatRow(a.page, "bob");
    await openChatRow(b.page, "alice");
    expect(await messages(a.page)).toEqual(["Hello Bob", "Hi Alice"]);
    expect(await messages(b.page)).toEqual(["Hello Bob", "Hi Alice"]);
  });

  it("delivers five messages sent while the server is killed exactly once, in order", async () => {
    server.signal("SIGKILL");
    const five = ["one", "two", "three", "four", "five"];
    for (const text of five) await say(a.page, text);
    await waitForMessage(a.page, "five");
    await server.restart();
    await waitForMessage(b.page, "five", 60000);
    // Each left A's outbox: none is still sending or failed (B read them, so they show Read).
    await expect.poll(() => a.page.locator("ol.messages .delivery, ol.messages .retry").allInnerTexts(), { timeout: 20000 })
      .toEqual(Array(6).fill("Read"));
    // A duplicate of any of the five would reach B before a message A sends after them all.
    await say(a.page, "six");
    await waitForMessage(b.page, "six");
    expect(await messages(b.page)).toEqual(["Hello Bob", "Hi Alice", ...five, "six"]);
  });
});

describe("a second device and a restore", () => {
  it("signs C in as a device of alice: the same code on both screens, approval, then bob's next message", async () => {
    const c = await openPerson(browser, server.origin, "?as=c");
    // C's first request for the backup can be held back, as on a slow line.
    const backup = await holdRequests(c, KIND.getBackup);
    await c.page.reload();
    await signIn(c.page, server.origin, "alice@example.org");
    await expectAccessible(c.page, "waiting for approval");
    const shown = await c.page.getByRole("group", { name: "Code" }).innerText();
    expect(shown.trim()).toMatch(/^\d{3} \d{3}$/);
    // A reload while waiting keeps the same code.
    await c.page.reload();
    await c.page.getByRole("heading", { name: "Approve @alice on another device" }).waitFor();
    expect((await c.page.getByRole("group", { name: "Code" }).innerText()).trim()).toBe(shown.trim());

    const dialog = a.page.getByRole("alertdialog", { name: "New sign-in" });
    await dialog.waitFor({ timeout: 20000 });
    expect(await dialog.innerText()).toContain(shown.trim());
    await expectAccessible(a.page, "the new sign-in prompt");
    const approved = Date.now();
    backup.on = true;
    await dialog.getByRole("button", { name: "Approve" }).click();
    // Adopted, and still fetching the history: the screen has not changed yet, and the page is
    // reloaded there. Joining goes on after the reload.
    await expect.poll(() => backup.held, { timeout: 30000 }).toBeGreaterThan(0);
    // The download shows on the waiting screen.
    await c.page.getByRole("progressbar", { name: "Restoring your chat history" }).waitFor();
    backup.on = false;
    await c.page.reload();

    await c.page.getByText("@alice", { exact: true }).waitFor({ timeout: 30000 });
    await openChatRow(c.page, "bob");
    await waitForMessage(c.page, "Hello Bob");
    // Alice's device adds C to the chat under an epoch claim (it looks for C every 2 s); once
    // bob's device has taken in and acknowledged what reached it after that claim, he writes
    // again, in the epoch that has C.
    await expect.poll(() => a.frames.find((f) => f.sent && f.kind === KIND.claimEpoch && f.at >= approved)?.at ?? 0, { timeout: 30000 }).toBeGreaterThan(0);
    const claim = a.frames.find((f) => f.sent && f.kind === KIND.claimEpoch && f.at >= approved)!.at;
    await expect.poll(() => {
      const delivered = b.frames.filter((f) => !f.sent && f.kind === KIND.deliver && f.at >= claim).flatMap((f) => f.ids);
      const acked = new Set(b.frames.filter((f) => f.sent && f.kind === KIND.ack).flatMap((f) => f.ids));
      return delivered.length > 0 && delivered.every((id) => acked.has(id));
    }, { timeout: 30000 }).toBe(true);
    await say(b.page, "For both of you");
    await waitForMessage(c.page, "For both of you", 40000);
    await waitForMessage(a.page, "For both of you");
    await c.context.close();
  });

  it("restores alice on D with the recovery key: ready, with the history from the backup", async () => {
    const d = await openPerson(browser, server.origin, "?as=d");
    await signIn(d.page, server.origin, "alice@example.org");
    await d.page.getByRole("button", { name: "No other device? Use your recovery key" }).click();
    const restore = d.page.getByRole("button", { name: "Restore account" });
    await expectAccessible(d.page, "restore");
    await d.page.getByRole("textbox", { name: "Recovery key" }).fill(aliceKey.slice(0, 40));
    expect(await restore.isDisabled()).toBe(true);
    await d.page.getByRole("textbox", { name: "Recovery key" }).fill(aliceKey.toLowerCase().replaceAll("-", " "));
    await restore.click();
    await d.page.getByText("@alice", { exact: true }).waitFor({ timeout: 30000 });
    await openChatRow(d.page, "bob");
    await waitForMessage(d.page, "Hello Bob");
    // Every other device of alice is signed out, and says so after its reload.
    await a.page.getByText("This device was signed out of the account.").waitFor({ timeout: 20000 });
    await a.page.getByRole("textbox", { name: "Email" }).waitFor();
    await d.context.close();
  });
});
