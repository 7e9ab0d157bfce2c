// Screenshots of the settings dialog, section by section, and of the chat list's tip, dark and
// light, English and Russian: VELT_SHOTS=dir npx vitest run --config vitest.shots.config.ts e2e/settings.shots.ts
import { it } from "vitest";
import type { Page } from "playwright-core";
import { chatsView, openPerson, signIn, signUp } from "./people";
import { LOOKS, setLook, useShots } from "./shots";

const shots = useShots("settings");

// What a browser's install prompt looks like to the page, so the tip and the install button show.
async function offerInstall(page: Page) {
  await page.evaluate(() => {
    const e = Object.assign(new Event("beforeinstallprompt", { cancelable: true }), {
      prompt: async () => undefined,
      userChoice: Promise.resolve({ outcome: "dismissed" }),
    });
    window.dispatchEvent(e);
  });
}

async function ready(page: Page) {
  await page.waitForFunction(() => document.documentElement.dataset.status === "online");
  await chatsView(page);
  await page.locator(".chat-row").first().waitFor();
}

it("settings dialog and tip", async () => {
  const { browser, server } = shots;
  const a = await openPerson(browser, server.origin, "", { viewport: { width: 1280, height: 1700 } });
  await a.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: server.origin });
  const b = await openPerson(browser, server.origin, "?as=b");
  await signUp(a.page, server.origin, "mira@example.org", "mira");
  await signUp(b.page, server.origin, "oskar@example.org", "oskar");
  const tablet = await openPerson(browser, server.origin, "?as=tablet", { userAgent: "Mozilla/5.0 (Linux; Android 14) Gecko/126.0 Firefox/126.0" });
  await signIn(tablet.page, server.origin, "mira@example.org");
  await a.page.getByRole("alertdialog", { name: "New sign-in" }).getByRole("button", { name: "Approve" }).click({ timeout: 20000 });
  await tablet.page.getByText("@mira", { exact: true }).waitFor({ timeout: 30000 });
  await a.page.getByRole("textbox", { name: "Start a chat" }).fill("oskar");
  await a.page.getByRole("textbox", { name: "Start a chat" }).press("Enter");
  await a.page.getByRole("heading", { name: "@oskar", exact: true }).waitFor({ timeout: 30000 });

  for (const [theme, lang] of LOOKS) {
    const tag = `${theme}-${lang}`;
    const title = lang === "en" ? "Settings" : "Настройки";
    await setLook(a.page, theme, lang);
    await a.page.evaluate(() => localStorage.removeItem("velt:tip:install"));
    // The whole dialog on a tall screen, with the install prompt on offer.
    await a.page.setViewportSize({ width: 1280, height: 1700 });
    await a.page.reload();
    await ready(a.page);
    await offerInstall(a.page);
    await a.page.getByRole("button", { name: title, exact: true }).first().click();
    const dialog = a.page.getByRole("dialog", { name: title });
    await dialog.getByRole("list").getByRole("listitem").nth(1).waitFor();
    await dialog.locator(".settings-section").nth(2).getByRole("button").click();
    await a.page.waitForTimeout(500);
    await shots.shot(a.page, `settings-all-${tag}`);
    // The confirmations.
    await dialog.locator(".device").nth(1).getByRole("button").click();
    await dialog.locator(".settings-section.wipe button").click();
    await a.page.waitForTimeout(300);
    await shots.shot(dialog, `settings-confirm-${tag}`);
    await a.page.keyboard.press("Escape");
    // A phone: the tip above the list, then the dialog section by section.
    await a.page.setViewportSize({ width: 420, height: 860 });
    await a.page.reload();
    await ready(a.page);
    await offerInstall(a.page);
    await a.page.locator(".tip").waitFor();
    await a.page.waitForTimeout(500);
    await shots.shot(a.page, `settings-tip-420-${tag}`);
    await a.page.getByRole("button", { name: title, exact: true }).first().click();
    await dialog.getByRole("list").getByRole("listitem").nth(1).waitFor();
    const sections = dialog.locator(".settings-section");
    const count = await sections.count();
    // Three sections a screen, until the dialog can scroll no further.
    let shown = -1;
    for (let i = 0; i < count; i += 3) {
      const top = await sections.nth(i).evaluate((el) => {
        el.scrollIntoView({ block: "start" });
        return el.closest(".settings-body")!.scrollTop;
      });
      if (top === shown) break;
      shown = top;
      await a.page.waitForTimeout(250);
      await shots.shot(a.page, `settings-420-${i / 3 + 1}-${tag}`);
    }
  }
}, 600000);
