// Sign-up against the real server and core: e-mail code, username, the recovery key and its
// file, a reload at the recovery step, and errors the server reports.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { readFile } from "node:fs/promises";
import { launchBrowser, startServer, type RunningServer } from "./harness";
import { mailCode, openPerson, sendCode, signUp, RECOVERY_KEY, type Person } from "./people";

let server: RunningServer;
let browser: Browser;
// Alice stays signed in for the further-device tests.
let alice: Person;
let aliceKey = "";

beforeAll(async () => {
  server = await startServer();
  browser = await launchBrowser();
});

afterAll(async () => {
  await alice?.context.close();
  await browser?.close();
  await server?.stop();
});

describe("sign-up", () => {
  it("creates an account, shows its recovery key once, and reaches the chats", async () => {
    alice = await openPerson(browser, server.origin);
    aliceKey = await signUp(alice.page, server.origin, "alice@example.org", "alice");
    expect(aliceKey).toMatch(RECOVERY_KEY);
    // Reloaded, it starts signed in.
    await alice.page.reload();
    await alice.page.getByText("@alice", { exact: true }).waitFor();
  });

  it("keeps the recovery step over a reload and saves the key as velt-recovery-key.txt", async () => {
    const b = await openPerson(browser, server.origin, "?as=bob");
    await sendCode(b.page, "bob@example.org");
    await b.page.getByRole("textbox", { name: "Code" }).fill(await mailCode(server.origin, "bob@example.org"));
    // The profile name is the suggested username.
    expect(await b.page.getByRole("textbox", { name: "Username" }).inputValue()).toBe("bob");
    await b.page.getByRole("button", { name: "Create account" }).click();
    await b.page.getByRole("heading", { name: "Your recovery key" }).waitFor({ timeout: 30000 });
    await b.page.reload();
    await b.page.getByRole("heading", { name: "Your recovery key" }).waitFor();
    const key = (await b.page.getByLabel("Recovery key", { exact: true }).innerText()).trim();
    const [download] = await Promise.all([b.page.waitForEvent("download"), b.page.getByRole("button", { name: "Download" }).click()]);
    expect(download.suggestedFilename()).toBe("velt-recovery-key.txt");
    expect(await readFile((await download.path())!, "utf8")).toBe(
      `Velt recovery key for @bob\n\n${key}\n\nKeep it offline. Anyone with this key can restore your account.\n`,
    );
    await b.context.close();
  });

  it("says so when the name is taken or the code is wrong, and keeps what was typed", async () => {
    const c = await openPerson(browser, server.origin);
    await sendCode(c.page, "carol@example.org");
    const code = await mailCode(server.origin, "carol@example.org");
    await c.page.getByRole("textbox", { name: "Code" }).fill(code === "000000" ? "111111" : "000000");
    await c.page.getByRole("textbox", { name: "Username" }).fill("carol");
    await c.page.getByRole("button", { name: "Create account" }).click();
    await expect.poll(() => c.page.getByRole("alert").innerText()).toBe("Wrong or expired code.");
    await c.page.getByRole("textbox", { name: "Code" }).fill(code);
    await c.page.getByRole("textbox", { name: "Username" }).fill("alice");
    await c.page.getByRole("button", { name: "Create account" }).click();
    await expect.poll(() => c.page.getByRole("alert").innerText()).toBe("That name is taken.");
    await c.page.getByRole("textbox", { name: "Username" }).fill("carol");
    await c.page.getByRole("button", { name: "Create account" }).click();
    await c.page.getByRole("heading", { name: "Your recovery key" }).waitFor({ timeout: 30000 });
    await c.context.close();
  });
});

async function signInAsAlice(p: Person): Promise<void> {
  await p.page.getByRole("tab", { name: "Sign in" }).click();
  await sendCode(p.page, "alice@example.org");
  await p.page.getByRole("textbox", { name: "Code" }).fill(await mailCode(server.origin, "alice@example.org"));
  await p.page.getByRole("button", { name: "Sign in" }).click();
  await p.page.getByRole("heading", { name: "Approve @alice on another device" }).waitFor({ timeout: 20000 });
}

describe("a further device", () => {
  it("signs in with the same code on both screens, survives a reload while waiting, and is approved", async () => {
    const c = await openPerson(browser, server.origin, "?as=c");
    await signInAsAlice(c);
    const code = (await c.page.getByRole("group", { name: "Code" }).innerText()).trim();
    expect(code).toMatch(/^\d{3} \d{3}$/);
    await c.page.reload();
    await c.page.getByRole("heading", { name: "Approve @alice on another device" }).waitFor();
    expect((await c.page.getByRole("group", { name: "Code" }).innerText()).trim()).toBe(code);

    const dialog = alice.page.getByRole("alertdialog", { name: "New sign-in" });
    await dialog.waitFor({ timeout: 20000 });
    expect(await dialog.innerText()).toContain(code);
    expect(await dialog.innerText()).toContain("Chrome on Linux wants to join your account.");
    await dialog.getByRole("button", { name: "Approve" }).click();
    await c.page.getByText("@alice", { exact: true }).waitFor({ timeout: 30000 });
    await c.context.close();
  });

  it("restores the account with the recovery key typed loosely, after a wrong one is refused", async () => {
    const d = await openPerson(browser, server.origin, "?as=d");
    await signInAsAlice(d);
    await d.page.getByRole("button", { name: "No other device? Use your recovery key" }).click();
    const field = d.page.getByRole("textbox", { name: "Recovery key" });
    const restore = d.page.getByRole("button", { name: "Restore account" });
    await field.fill(aliceKey.slice(0, 40));
    expect(await restore.isDisabled()).toBe(true);
    // A well-formed key of nobody's account.
    await field.fill("0".repeat(52));
    await restore.click();
    await expect.poll(() => d.page.getByRole("alert").innerText()).toBe("This recovery key belongs to a different account.");
    await field.fill(aliceKey.toLowerCase().replaceAll("-", " ").replace(/(.{20})/, "$1\n"));
    await restore.click();
    await d.page.getByText("@alice", { exact: true }).waitFor({ timeout: 30000 });
    await d.context.close();
  });
});
