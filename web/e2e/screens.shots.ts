// Screenshots of the onboarding steps, the signed-in frame, a chat request and a chat, and a
// second device's sign-in, at a desktop and a phone size, dark and light, English and Russian:
// VELT_SHOTS=dir npx vitest run --config vitest.shots.config.ts e2e/screens.shots.ts
import { it } from "vitest";
import type { Page } from "playwright-core";
import { mailCode, openPerson, say, sendCode, signUp, startChatWith, waitForMessage } from "./people";
import { inEveryLook, useShots } from "./shots";

const shots = useShots("screens");

/** Every step in dark and light, English and Russian (the page reloads into each). */
async function shoot(page: Page, step: string, after?: () => Promise<void>): Promise<void> {
  await inEveryLook(page, async (theme, lang) => {
    await after?.();
    await page.waitForTimeout(400);
    await shots.shot(page, `${step}-${theme}-${lang}`);
  });
  await page.evaluate(() => localStorage.setItem("velt:lang", "en"));
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.status === "online");
}

it("onboarding and ready", async () => {
  const { browser, server } = shots;
  for (const [w, h, tag] of [[1100, 760, ""], [390, 780, "phone-"]] as const) {
    const email = `${tag}shots@example.org`;
    const name = tag ? "phoneshots" : "shots";
    const p = await openPerson(browser, server.origin, "", { viewport: { width: w, height: h } });
    await p.page.getByRole("textbox", { name: "Email" }).waitFor();
    await shoot(p.page, `${tag}1-email`);
    await sendCode(p.page, email);
    await shoot(p.page, `${tag}2-code`);
    await p.page.getByRole("textbox", { name: "Code" }).fill(await mailCode(server.origin, email));
    await p.page.getByRole("textbox", { name: "Username" }).fill(name);
    await p.page.getByRole("button", { name: "Create account" }).click();
    await p.page.getByRole("heading", { name: "Your recovery key" }).waitFor({ timeout: 30000 });
    await shoot(p.page, `${tag}3-recovery`);
    await p.page.getByRole("checkbox", { name: "I saved my recovery key" }).check();
    await p.page.getByRole("button", { name: "Continue" }).click();
    await p.page.getByRole("navigation").first().waitFor();
    await shoot(p.page, `${tag}9-ready`);
    // A conversation: a request from a peer, accepted, and a few messages.
    const peerName = tag ? "phonepeer" : "peer";
    const peer = await openPerson(browser, server.origin, "?as=peer");
    await signUp(peer.page, server.origin, `${peerName}@example.org`, peerName);
    await startChatWith(peer.page, name);
    await say(peer.page, "Hi! Is this the new Velt?");
    // On a phone the chat list is the Chats tab's.
    const row = async () => {
      if (tag) await p.page.getByRole("navigation").getByRole("button", { name: /^(Chats|Чаты)/ }).filter({ visible: true }).click();
      await p.page.getByRole("button", { name: new RegExp(`^@${peerName}`) }).click();
    };
    await row();
    await waitForMessage(p.page, "Is this the new Velt");
    await shoot(p.page, `${tag}10-request`, row);
    await row();
    await p.page.getByRole("button", { name: "Accept" }).click();
    await say(p.page, "It is. Keys stay on the device, messages flow.");
    await waitForMessage(peer.page, "Keys stay");
    await say(peer.page, "Lovely. Talk soon!");
    await waitForMessage(p.page, "Lovely");
    await shoot(p.page, `${tag}11-chat`, row);
    await peer.context.close();
    // A second device of the same account: waiting for approval, then the restore screen.
    const q = await openPerson(browser, server.origin, "?as=second", { viewport: { width: w, height: h } });
    await q.page.getByRole("tab", { name: "Sign in" }).click();
    await sendCode(q.page, email);
    await q.page.getByRole("textbox", { name: "Code" }).fill(await mailCode(server.origin, email));
    await q.page.getByRole("button", { name: "Sign in" }).click();
    await q.page.getByRole("heading", { name: `Approve @${name} on another device` }).waitFor({ timeout: 20000 });
    await shoot(q.page, `${tag}4-waiting`);
    await p.page.getByRole("alertdialog", { name: "New sign-in" }).waitFor({ timeout: 20000 });
    await shoot(p.page, `${tag}8-approve`);
    await q.page.getByRole("button", { name: "No other device? Use your recovery key" }).click();
    await q.page.getByRole("heading", { name: "Restore with your recovery key" }).waitFor();
    await q.page.waitForTimeout(500); // the step is stored before the reloads of shoot()
    await shoot(q.page, `${tag}5-restore`);
    await q.context.close();
    await p.context.close();
  }
});
