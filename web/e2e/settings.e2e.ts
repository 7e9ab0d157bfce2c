// The settings against the real server in Chromium: every section changed, then seen again
// after a reload; a second device signed out from the list; the device wiped at the end. And
// a device signed out while in a chat: it leaves the chat, and the peer stops sending to it,
// also when the device that signed it out stops before taking it out and another device of the
// account does so at its next start.
import { describe, expect, it } from "vitest";
import type { Browser, Page, WebSocket } from "playwright-core";
import { useServerAndBrowser, type RunningServer } from "./harness";
import { holdRequests, KIND, openChatRow, openPerson, probeUntilRead, say, signIn, signUp, startChatWith, waitForMessage, type Person } from "./people";

let server: RunningServer;
let browser: Browser;

useServerAndBrowser((stage) => ({ server, browser } = stage));

async function openSettings(page: Page, name = "Settings") {
  await page.getByRole("button", { name, exact: true }).first().click();
  const dialog = page.getByRole("dialog", { name });
  await dialog.waitFor();
  return dialog;
}

/** Request kind of sending an envelope: the mailbox (32 bytes) follows it. */
const SEND = 14;

/** Notes the mailbox of every envelope a page sends: a frame is a 4-byte length, then varints. */
function watchSends(ws: WebSocket, into: string[]): void {
  ws.on("framesent", ({ payload }) => {
    if (typeof payload === "string") return;
    let at = 4;
    while (payload[at] & 0x80) at++; // the request number
    if (payload[++at] !== SEND) return;
    into.push(payload.subarray(at + 1, at + 33).toString("hex"));
  });
}

const online = (page: Page) => page.waitForFunction(() => document.documentElement.dataset.status === "online");

/**
 * Omar writes `text` into the open chat; once it has left for every device (and, with a reader,
 * shows there), the mailboxes it went to.
 */
async function writeFrom(omar: Page, sent: string[], text: string, reader?: Page): Promise<Set<string>> {
  const from = sent.length;
  await say(omar, text);
  if (reader) await waitForMessage(reader, text);
  const tick = omar.locator("ol.messages li", { hasText: text }).locator(".delivery");
  await expect.poll(() => tick.innerText(), { timeout: 20000 }).toMatch(/^(Sent|Read)$/);
  return new Set(sent.slice(from));
}

/** `first` (signed up as `firstName`) starts a chat with `friend`, who accepts it. */
async function acceptedChat(first: Page, firstName: string, friend: Page, friendName: string): Promise<void> {
  await startChatWith(first, friendName);
  await say(first, `hi ${friendName}`);
  await openChatRow(friend, firstName);
  await waitForMessage(friend, `hi ${friendName}`);
  await friend.getByRole("button", { name: "Accept" }).click();
}

/** Approves a further device of the account on `first`; resolves once it shows the account. */
async function approveDevice(first: Page, profile: string, email: string, username: string): Promise<Person> {
  const device = await openPerson(browser, server.origin, `?as=${profile}`);
  await signIn(device.page, server.origin, email);
  await first.getByRole("alertdialog", { name: "New sign-in" }).getByRole("button", { name: "Approve" }).click({ timeout: 20000 });
  await device.page.getByText(`@${username}`, { exact: true }).waitFor({ timeout: 30000 });
  return device;
}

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
    // The dialog has room for the account key's four groups to a line: two lines of four.
    const lines = await dialog.locator(".account-key span").evaluateAll((groups) => groups.map((g) => (g as HTMLElement).offsetTop));
    expect(new Set(lines).size).toBe(2);
    expect(lines.slice(0, 4).every((top) => top === lines[0])).toBe(true);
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
    await dialog.getByRole("radio", { name: "Light" }).check();
    expect(await a.page.evaluate(() => document.documentElement.dataset.theme)).toBe("light");

    // Sign the tablet out, by keyboard: the confirmation takes the focus (on Cancel), and after
    // it the tablet leaves the list and learns it.
    await dialog.getByRole("button", { name: "Sign out: " + (await devices.filter({ hasNotText: "this device" }).locator(".device-label").innerText()) }).focus();
    await a.page.keyboard.press("Enter");
    expect(await focused()).toBe("Cancel");
    await a.page.keyboard.press("Tab");
    expect(await focused()).toBe("Sign out");
    await a.page.keyboard.press("Enter");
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

    // Last, the language, with the keyboard: the group is one Tab stop, the arrow key chooses.
    dialog = await openSettings(a.page);
    const english = dialog.getByRole("radio", { name: "EN" });
    await english.focus();
    await a.page.keyboard.press("Tab");
    expect(await english.evaluate((el) => document.activeElement?.getAttribute("name") === el.getAttribute("name"))).toBe(false);
    await english.focus();
    await a.page.keyboard.press("ArrowRight");
    const russian = a.page.getByRole("dialog", { name: "Настройки" });
    await russian.waitFor();
    expect(await russian.getByRole("radio", { name: "RU" }).evaluate((el) => el === document.activeElement)).toBe(true);
    await a.page.keyboard.press("Escape");

    // After the reload every choice is still there.
    await a.page.reload();
    await online(a.page);
    expect(await a.page.evaluate(() => [document.documentElement.lang, document.documentElement.dataset.theme])).toEqual(["ru", "light"]);
    await a.page.getByRole("button", { name: /^@ostrelo/ }).waitFor();
    dialog = await openSettings(a.page, "Настройки");
    expect(await dialog.getByRole("checkbox", { name: "Отчёты о прочтении" }).isChecked()).toBe(false);
    expect(await dialog.getByRole("radio", { name: "Светлая" }).isChecked()).toBe(true);
    expect(await dialog.getByRole("radio", { name: "RU" }).isChecked()).toBe(true);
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

  it("takes a signed-out device out of its chats: the peer's next message reaches the other device only", async () => {
    const [lena, omar] = await Promise.all([openPerson(browser, server.origin, "?as=lena"), openPerson(browser, server.origin, "?as=omar")]);
    await Promise.all([signUp(lena.page, server.origin, "lena@example.org", "lena"), signUp(omar.page, server.origin, "omar@example.org", "omar")]);
    // Omar's page starts again with its sockets watched.
    const sent: string[] = [];
    omar.page.on("websocket", (ws) => watchSends(ws, sent));
    await omar.page.reload();
    await online(omar.page);
    await acceptedChat(lena.page, "lena", omar.page, "omar");

    // Lena's laptop, approved from her first device, joins the chat.
    const laptop = await approveDevice(lena.page, "laptop", "lena@example.org", "lena");
    await openChatRow(laptop.page, "omar");
    await probeUntilRead(omar.page, laptop.page, "to the laptop");

    const write = (text: string) => writeFrom(omar.page, sent, text, lena.page);
    const both = await write("to both devices");
    expect(both.size).toBe(2);

    const dialog = await openSettings(lena.page);
    const devices = dialog.getByRole("list", { name: "Devices" }).getByRole("listitem");
    await expect.poll(() => devices.count(), { timeout: 10000 }).toBe(2);
    await dialog.getByRole("button", { name: "Sign out: " + (await devices.filter({ hasNotText: "this device" }).locator(".device-label").innerText()) }).click();
    await dialog.getByRole("group", { name: "Sign out" }).getByRole("button", { name: "Sign out" }).click();
    await laptop.page.getByRole("alert").filter({ hasText: "This device was signed out of the account." }).waitFor({ timeout: 20000 });
    await laptop.page.getByRole("tab", { name: "Sign in" }).waitFor();
    await lena.page.keyboard.press("Escape");

    // Lena's first device takes the laptop out of the chat; from then on Omar writes to it alone.
    let n = 0;
    let last = new Set<string>();
    await expect
      .poll(async () => (last = await write(`after the sign-out ${++n}`)).size, { timeout: 60000, interval: 1000 })
      .toBe(1);
    expect(both.has([...last][0])).toBe(true);
    await openChatRow(lena.page, "omar");
    for (let i = 1; i <= n; i++) await waitForMessage(lena.page, `after the sign-out ${i}`);
    await say(lena.page, "still here");
    await waitForMessage(omar.page, "still here");
  }, 180000);

  it("takes a signed-out device out of the chats from another device when the one that signed it out stopped first", async () => {
    const [ines, paul] = await Promise.all([openPerson(browser, server.origin, "?as=ines"), openPerson(browser, server.origin, "?as=paul")]);
    // Ines's first device can be kept from claiming an epoch: the claim frames it sends are dropped.
    const claims = await holdRequests(ines, KIND.claimEpoch);
    const sent: string[] = [];
    paul.page.on("websocket", (ws) => watchSends(ws, sent));
    await Promise.all([ines.page.reload(), paul.page.reload()]);
    await Promise.all([signUp(ines.page, server.origin, "ines@example.org", "ines"), signUp(paul.page, server.origin, "paul@example.org", "paul")]);
    await acceptedChat(ines.page, "ines", paul.page, "paul");

    // Her laptop and her phone, approved from the first device, join the chat.
    const laptop = await approveDevice(ines.page, "laptop2", "ines@example.org", "ines");
    const phone = await approveDevice(ines.page, "phone2", "ines@example.org", "ines");
    let n = 0;
    let all = new Set<string>();
    await expect.poll(async () => (all = await writeFrom(paul.page, sent, `to three ${++n}`, ines.page)).size, { timeout: 60000, interval: 1000 }).toBe(3);

    // The laptop is closed; the first device signs the phone out and stops before its claim is answered.
    await laptop.page.close();
    claims.on = true;
    const dialog = await openSettings(ines.page);
    const devices = dialog.getByRole("list", { name: "Devices" }).getByRole("listitem");
    await expect.poll(() => devices.count(), { timeout: 10000 }).toBe(3);
    await dialog.getByRole("button", { name: /^Sign out: / }).nth(1).click();
    await dialog.getByRole("group", { name: "Sign out" }).getByRole("button", { name: "Sign out" }).click();
    await phone.page.getByRole("alert").filter({ hasText: "This device was signed out of the account." }).waitFor({ timeout: 20000 });
    await expect.poll(() => claims.held, { timeout: 20000 }).toBeGreaterThan(0);
    await ines.page.close();
    // The phone is still in the chat: Paul writes to all three devices.
    expect((await writeFrom(paul.page, sent, "while nobody took it out")).size).toBe(3);

    // The laptop starts again and takes the phone out: Paul's next lines go to two devices.
    laptop.page = await laptop.context.newPage();
    await laptop.page.goto(`${server.origin}/app/?as=laptop2`);
    await openChatRow(laptop.page, "paul");
    let last = new Set<string>();
    await expect.poll(async () => (last = await writeFrom(paul.page, sent, `after the takeover ${++n}`, laptop.page)).size, { timeout: 60000, interval: 1000 }).toBe(2);
    expect([...last].every((m) => all.has(m))).toBe(true);
  }, 180000);
});
