// Sign-up against the real server and core: e-mail code, username, the recovery key and its
// file, a reload at the recovery step, errors the server reports, how the code step lays out
// a long address on a phone, and, last (the server restarts invite-only), the invite field.
import { describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { readFile } from "node:fs/promises";
import { expectAccessible } from "./axe";
import { useServerAndBrowser, type RunningServer } from "./harness";
import { mailCode, openPerson, sendCode, signUp, RECOVERY_KEY } from "./people";

let server: RunningServer;
let browser: Browser;

useServerAndBrowser((stage) => ({ server, browser } = stage));

describe("sign-up", () => {
  it("creates an account, shows its recovery key once, and reaches the chats", async () => {
    const a = await openPerson(browser, server.origin);
    // Each step passes the accessibility check as it is reached.
    const key = await signUp(a.page, server.origin, "alice@example.org", "alice", (page, step) => expectAccessible(page, step));
    expect(key).toMatch(RECOVERY_KEY);
    // Reloaded, it starts signed in, and still knows the address it signed up with.
    await a.page.reload();
    await a.page.getByText("@alice", { exact: true }).waitFor();
    await a.page.getByRole("button", { name: "Settings", exact: true }).first().click();
    await a.page.getByRole("dialog", { name: "Settings" }).getByText("Signed in as alice@example.org").waitFor();
    await a.context.close();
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

  it("says so when the name is taken or the code is wrong, keeps what was typed, and takes a pasted code", async () => {
    const c = await openPerson(browser, server.origin);
    await sendCode(c.page, "carol@example.org");
    const code = await mailCode(server.origin, "carol@example.org");
    await c.page.getByRole("textbox", { name: "Code" }).fill(code === "000000" ? "111111" : "000000");
    await c.page.getByRole("textbox", { name: "Username" }).fill("carol");
    await c.page.getByRole("button", { name: "Create account" }).click();
    await expect.poll(() => c.page.getByRole("alert").innerText()).toBe("Wrong or expired code.");
    // The code pasted with the spaces around it, as copied out of a mail: all six digits count.
    const codeField = c.page.getByRole("textbox", { name: "Code" });
    await codeField.fill("");
    await codeField.focus();
    await c.page.keyboard.insertText(` ${code} `);
    expect(await codeField.inputValue()).toBe(code);
    await c.page.getByRole("textbox", { name: "Username" }).fill("alice");
    await c.page.getByRole("button", { name: "Create account" }).click();
    await expect.poll(() => c.page.getByRole("alert").innerText()).toBe("That name is taken.");
    await expectAccessible(c.page, "sign-up with an error");
    await c.page.getByRole("textbox", { name: "Username" }).fill("carol");
    await c.page.getByRole("button", { name: "Create account" }).click();
    await c.page.getByRole("heading", { name: "Your recovery key" }).waitFor({ timeout: 30000 });
    await c.context.close();
  });
});

describe("the sign-in code step on a phone", () => {
  // The line boxes the address's own characters sit on in "We sent a code to …", and whether
  // any of them runs out of the line's paragraph.
  const addressLines = (page: Page, email: string) =>
    page.locator(".sent-line").evaluate((line, address) => {
      const walker = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const at = node.textContent!.indexOf(address);
        if (at < 0) continue;
        const range = document.createRange();
        range.setStart(node, at);
        range.setEnd(node, at + address.length);
        const box = line.getBoundingClientRect();
        const rects = [...range.getClientRects()].filter((r) => r.width > 0);
        return {
          lines: new Set(rects.map((r) => Math.round(r.top))).size,
          outside: rects.some((r) => r.left < box.left - 0.5 || r.right > box.right + 0.5),
        };
      }
      throw new Error("the address is not in the line");
    }, email);

  it("moves a hyphenated address to its own line whole, and breaks only one wider than the line", async () => {
    const d = await openPerson(browser, server.origin, "?as=phone", { viewport: { width: 390, height: 800 } });
    await d.page.getByRole("tab", { name: "Sign in" }).click();
    const fits = "long-name-keeper@example.org";
    await sendCode(d.page, fits);
    expect(await addressLines(d.page, fits)).toEqual({ lines: 1, outside: false });
    await d.page.getByRole("button", { name: "Use another email" }).click();
    const wider = "the-keeper-of-the-lighthouse-on-the-north-cape@far-north-example.org";
    await sendCode(d.page, wider);
    const broken = await addressLines(d.page, wider);
    expect(broken.lines).toBeGreaterThan(1);
    expect(broken.outside).toBe(false);
    await d.context.close();
  });
});

describe("an invite-only server", () => {
  it("asks for an invite, keeps the one typed over a refusal, and takes one from a join link", async () => {
    await server.restart(["--invite-only", "--invites", "FIRST1,SECOND2"]);
    const e = await openPerson(browser, server.origin, "?as=erin");
    await sendCode(e.page, "erin@example.org");
    await e.page.getByRole("textbox", { name: "Code", exact: true }).fill(await mailCode(server.origin, "erin@example.org"));
    const invite = e.page.getByRole("textbox", { name: "Invite code" });
    expect(await invite.count()).toBe(0);
    const create = e.page.getByRole("button", { name: "Create account" });
    await create.click();
    await expect.poll(() => e.page.getByRole("alert").innerText()).toBe("Velt is in closed beta — you need an invite code.");
    await invite.fill("NOSUCH");
    await create.click();
    await expect.poll(() => create.isEnabled()).toBe(true);
    expect(await invite.inputValue()).toBe("NOSUCH");
    await invite.fill(" FIRST1 ");
    await create.click();
    await e.page.getByRole("heading", { name: "Your recovery key" }).waitFor({ timeout: 30000 });
    await e.context.close();

    // A join link fills the field in from the start.
    const f = await openPerson(browser, server.origin, "?as=finn#join=SECOND2");
    await expect.poll(() => f.page.url()).toBe(`${server.origin}/app/?as=finn`);
    await sendCode(f.page, "finn@example.org");
    expect(await f.page.getByRole("textbox", { name: "Invite code" }).inputValue()).toBe("SECOND2");
    await f.page.getByRole("textbox", { name: "Code", exact: true }).fill(await mailCode(server.origin, "finn@example.org"));
    await f.page.getByRole("button", { name: "Create account" }).click();
    await f.page.getByRole("heading", { name: "Your recovery key" }).waitFor({ timeout: 30000 });
    await f.context.close();
  });
});
