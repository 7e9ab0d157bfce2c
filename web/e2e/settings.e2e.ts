// The settings against the real server in Chromium: every section changed, then seen again
// after a reload; a second device signed out from the list; the device wiped at the end.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { launchBrowser, startServer, type RunningServer } from "./harness";
import { openPerson, signIn, signUp, waitForMessage } from "./people";

let server: RunningServer;
let browser: Browser;

beforeAll(async () => {
  server = await startServer();
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
});

async function openSettings(page: Page, name = "Settings") {
  await page.getByRole("button", { name, exact: true }).first().click();
  const dialog = page.getByRole("dialog", { name });
  await dialog.waitFor();
  return dialog;
}

const online = (page: Page) => page.waitForFunction(() => document.documentElement.dataset.status === "online");

describe("settings", () => {
  it("changes every section and finds each change again after a reload", async () => {
    const support = await openPerson(browser, server.origin, "?as=support");
    const a = await openPerson(browser, server.origin, "");
    await a.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: server.origin });
    const [key] = await Promise.all([
      signUp(a.page, server.origin, "mira@example.org", "mira"),
      signUp(support.page, server.origin, "help@example.org", "ostrelo"),
    ]);

    // A second device, approved from the first.
    const second = await openPerson(browser, server.origin, "?as=tablet");
    await signIn(second.page, server.origin, "mira@example.org");
    const prompt = a.page.getByRole("alertdialog", { name: "New sign-in" });
    await prompt.getByRole("button", { name: "Approve" }).click({ timeout: 20000 });
    await second.page.getByText("@mira", { exact: true }).waitFor({ timeout: 30000 });
    // The approved device holds the same recovery key.
    const there = await openSettings(second.page);
    await there.getByRole("button", { name: "Show" }).click();
    expect((await there.locator(".recovery-key").innerText()).trim()).toBe(key);
    await second.page.keyboard.press("Escape");
    await there.waitFor({ state: "detached" });

    let dialog = await openSettings(a.page);
    // The focus starts on the close button and stays inside: back from it is the last control.
    const focused = () => a.page.evaluate(() => document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.textContent);
    expect(await focused()).toBe("Close");
    await a.page.keyboard.press("Shift+Tab");
    expect(await focused()).toBe("Sign out and delete from this device");
    await a.page.keyboard.press("Tab");
    expect(await focused()).toBe("Close");
    const devices = dialog.getByRole("list", { name: "Devices" }).getByRole("listitem");
    await expect.poll(() => devices.count(), { timeout: 10000 }).toBe(2);
    await devices.filter({ hasText: "this device" }).waitFor();

    // Contact link: copied, and the button says so.
    const fingerprint = ((await dialog.locator(".account-key").textContent()) ?? "").trim();
    expect(fingerprint).toMatch(/^([0-9a-f]{8} ){7}[0-9a-f]{8}$/);
    const link = `${server.origin}/app/#chat=mira.${fingerprint.replaceAll(" ", "")}`;
    expect(await dialog.locator(".invite-link").innerText()).toBe(link);
    await dialog.getByRole("button", { name: "Copy" }).click();
    await dialog.getByRole("button", { name: "Copied" }).waitFor();
    expect(await a.page.evaluate(() => navigator.clipboard.readText())).toBe(link);
    await dialog.getByRole("button", { name: "Copy" }).waitFor();

    // Recovery key, the app, the account's address.
    await dialog.getByRole("button", { name: "Show" }).click();
    expect((await dialog.locator(".recovery-key").innerText()).trim()).toBe(key);
    await dialog.getByText("Install Velt from your browser's menu to keep it in its own window.").waitFor();
    await dialog.getByText("Signed in as mira@example.org").waitFor();

    // Notifications: this Chromium has no push service, so turning on says why it cannot.
    await dialog.getByRole("button", { name: "Turn on" }).click();
    await dialog.getByRole("alert").filter({ hasText: /Notifications are blocked|can't do push notifications/ }).waitFor({ timeout: 20000 });

    // Read receipts off, the light theme.
    await dialog.getByRole("checkbox", { name: "Read receipts" }).uncheck();
    await dialog.getByRole("radio", { name: "Light" }).click();
    expect(await a.page.evaluate(() => document.documentElement.dataset.theme)).toBe("light");

    // Sign the tablet out: after the confirmation it leaves the list, and the tablet learns it.
    await dialog.getByRole("button", { name: "Sign out: " + (await devices.filter({ hasNotText: "this device" }).locator(".device-label").innerText()) }).click();
    await dialog.getByRole("group", { name: "Sign out" }).getByRole("button", { name: "Sign out" }).click();
    await expect.poll(() => devices.count(), { timeout: 10000 }).toBe(1);
    await second.page.getByText("This device was signed out of the account.").waitFor({ timeout: 20000 });

    // Invite friends copies the text with the link.
    await dialog.getByRole("button", { name: "Invite friends" }).click();
    await dialog.getByRole("button", { name: "Copied" }).waitFor();
    expect(await a.page.evaluate(() => navigator.clipboard.readText())).toBe(`Write to me on Velt, an end-to-end encrypted messenger: ${link}`);

    // Report a problem: the settings close and the support chat opens with the draft.
    await dialog.getByRole("button", { name: "Report a problem" }).click();
    await dialog.waitFor({ state: "detached" });
    await a.page.getByRole("heading", { name: "@ostrelo", exact: true }).waitFor({ timeout: 30000 });
    const composer = a.page.getByRole("textbox", { name: "Message" });
    expect(await composer.inputValue()).toBe("Problem report (Chrome on Linux): ");
    await composer.pressSequentially("the settings work");
    await composer.press("Enter");
    await waitForMessage(a.page, "the settings work");

    // Last, the language, with the keyboard.
    dialog = await openSettings(a.page);
    await dialog.getByRole("button", { name: "RU" }).focus();
    await a.page.keyboard.press("Enter");
    await a.page.getByRole("dialog", { name: "Настройки" }).waitFor();
    await a.page.keyboard.press("Escape");

    // After the reload every choice is still there.
    await a.page.reload();
    await online(a.page);
    expect(await a.page.evaluate(() => [document.documentElement.lang, document.documentElement.dataset.theme])).toEqual(["ru", "light"]);
    await a.page.getByRole("button", { name: /^@ostrelo/ }).waitFor();
    dialog = await openSettings(a.page, "Настройки");
    expect(await dialog.getByRole("checkbox", { name: "Отчёты о прочтении" }).isChecked()).toBe(false);
    expect(await dialog.getByRole("radio", { name: "Светлая" }).getAttribute("aria-checked")).toBe("true");
    expect(await dialog.getByRole("button", { name: "RU" }).getAttribute("aria-pressed")).toBe("true");
    await expect.poll(() => dialog.getByRole("list", { name: "Устройства" }).getByRole("listitem").count(), { timeout: 10000 }).toBe(1);
    await dialog.getByText("Вы вошли как mira@example.org").waitFor();
    await dialog.getByRole("button", { name: "Включить" }).waitFor();

    // Wiping: after the confirmation the device starts over, and stays so after a reload.
    await dialog.getByRole("button", { name: "Выйти и удалить с этого устройства" }).click();
    await dialog.getByRole("group", { name: "Выйти и удалить с этого устройства" }).getByRole("button", { name: "Выйти и удалить с этого устройства" }).click();
    await a.page.getByRole("tab", { name: "Войти" }).waitFor({ timeout: 20000 });
    await a.page.reload();
    await a.page.getByRole("tab", { name: "Войти" }).waitFor({ timeout: 20000 });
  }, 180000);
});
