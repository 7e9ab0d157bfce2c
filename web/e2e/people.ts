// Driving the interface as a person would, for the end-to-end scenarios: sign-up, sign-in,
// chatting. Elements are found by role and accessible name, with the interface's own texts.
import type { Browser, BrowserContext, Page } from "playwright-core";
import { expect } from "vitest";

/** The latest e-mail code the server holds for an address (its loopback inspection endpoint). */
export async function mailCode(origin: string, email: string): Promise<string> {
  const end = Date.now() + 10000;
  while (Date.now() < end) {
    const r = await fetch(`${origin}/dev/mail?to=${encodeURIComponent(email)}`);
    if (r.ok) return (await r.text()).trim();
    await new Promise((ok) => setTimeout(ok, 100));
  }
  throw new Error(`no e-mail code for ${email}`);
}

export interface Person {
  context: BrowserContext;
  page: Page;
  /** What went over the page's sockets, from its first page on. */
  frames: WireFrame[];
}

/** One frame on a page's sockets, as far as the scenarios look into it. */
export interface WireFrame {
  /** Sent by the page (a request), or received from the server. */
  sent: boolean;
  /** The request kind of a sent frame, the server frame kind of a received one. */
  kind: number;
  /** Delivery ids: of a received delivery, or those a sent acknowledgement confirms. */
  ids: number[];
  at: number;
}

/** Request and server frame kinds the scenarios look for. */
export const KIND = { getBackup: 17, send: 14, ack: 15, blobGet: 29, claimEpoch: 33, deliver: 2 } as const;

/** A LEB128 varint at `at`: its value and where the next field starts. */
export function varint(b: Buffer, at: number): [number, number] {
  let v = 0;
  for (let shift = 0; ; shift += 7) {
    const x = b[at++];
    if (x === undefined) throw new Error("truncated varint");
    v += (x & 0x7f) * 2 ** shift;
    if (x < 0x80) return [v, at];
  }
}

/**
 * Drops the requests of one kind a person's page sends while `on` is set, as a slow or broken
 * line would, and counts them; everything else goes through both ways.
 */
export async function holdRequests(person: Person, kind: number): Promise<{ on: boolean; held: number }> {
  const hold = { on: false, held: 0 };
  await person.context.routeWebSocket(/\/ws$/, (ws) => {
    const toServer = ws.connectToServer();
    ws.onMessage((message) => {
      if (hold.on && typeof message !== "string" && varint(message, varint(message, 4)[1])[0] === kind) {
        hold.held++;
        return;
      }
      toServer.send(message);
    });
  });
  return hold;
}

/** Frames are a 4-byte length, then the body: a request number and kind, or a server kind. */
function wireFrame(sent: boolean, payload: string | Buffer): WireFrame | null {
  if (typeof payload === "string") return null;
  try {
    let at = 4;
    if (sent) [, at] = varint(payload, at);
    const [kind, fields] = varint(payload, at);
    const ids: number[] = [];
    if (!sent && kind === KIND.deliver) ids.push(varint(payload, fields)[0]);
    if (sent && kind === KIND.ack) {
      let [count, next] = varint(payload, fields);
      for (let id = 0; count-- > 0; ids.push(id)) [id, next] = varint(payload, next);
    }
    return { sent, kind, ids, at: Date.now() };
  } catch {
    return null;
  }
}

// People open with reduced motion unless a test asks otherwise, so no smooth scroll runs
// between the steps. (The animated background stands still in this Chromium either way: it
// draws in software, and the shell scenario shows the background noticing that.)
export async function openPerson(browser: Browser, origin: string, query = "", options: Parameters<Browser["newContext"]>[0] = {}): Promise<Person> {
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1100, height: 760 }, reducedMotion: "reduce", ...options });
  const frames: WireFrame[] = [];
  const note = (frame: WireFrame | null) => frame && frames.push(frame);
  context.on("page", (p) =>
    p.on("websocket", (ws) => {
      ws.on("framesent", ({ payload }) => note(wireFrame(true, payload)));
      ws.on("framereceived", ({ payload }) => note(wireFrame(false, payload)));
    }),
  );
  const page = await context.newPage();
  page.on("console", (m) => {
    if (process.env.VELT_E2E_LOG) console.log(`[${query || "page"}] ${m.type()}: ${m.text()}`);
  });
  await page.goto(`${origin}/app/${query}`);
  return { context, page, frames };
}

export const RECOVERY_KEY = /^([0-9A-HJKMNP-TV-Z]{4}-){12}[0-9A-HJKMNP-TV-Z]{4}$/;

export type Shot = (page: Page, name: string) => Promise<void>;
const noShot: Shot = async () => undefined;

export async function sendCode(page: Page, email: string, shot: Shot = noShot): Promise<void> {
  const field = page.getByRole("textbox", { name: "Email" });
  await field.waitFor();
  await shot(page, "email");
  await field.fill(email);
  await page.getByRole("button", { name: "Send code" }).click();
  await page.getByText(`We sent a code to ${email}.`).waitFor();
}

/** Signs up with a fresh address; returns the recovery key the screen showed. */
export async function signUp(page: Page, origin: string, email: string, username: string, shot: Shot = noShot): Promise<string> {
  await sendCode(page, email, shot);
  await shot(page, "code");
  const code = await mailCode(origin, email);
  const create = page.getByRole("button", { name: "Create account" });
  await page.getByRole("textbox", { name: "Code" }).fill(` ${code.slice(0, 5)}`);
  await page.getByRole("textbox", { name: "Username" }).fill(`@${username[0].toUpperCase()}${username.slice(1)} `);
  expect(await create.isDisabled()).toBe(true);
  await page.getByRole("textbox", { name: "Code" }).fill(code);
  await create.click();
  await page.getByRole("heading", { name: "Your recovery key" }).waitFor({ timeout: 30000 });
  await shot(page, "recovery");
  const key = (await page.getByLabel("Recovery key", { exact: true }).innerText()).trim();
  const proceed = page.getByRole("button", { name: "Continue" });
  expect(await proceed.isDisabled()).toBe(true);
  await page.getByRole("checkbox", { name: "I saved my recovery key" }).check();
  await proceed.click();
  await page.getByText(`@${username}`, { exact: true }).waitFor();
  return key;
}

/** Signs in on a further device up to the screen that waits for approval. */
export async function signIn(page: Page, origin: string, email: string): Promise<void> {
  await page.getByRole("tab", { name: "Sign in" }).click();
  await sendCode(page, email);
  await page.getByRole("textbox", { name: "Code" }).fill(await mailCode(origin, email));
  await page.getByRole("button", { name: "Sign in" }).click();
  await page.getByRole("heading", { name: /^Approve @.+ on another device$/ }).waitFor({ timeout: 20000 });
}

/** The chats view: where the chats column is not always on screen, its rail entry or tab. */
export async function chatsView(page: Page): Promise<void> {
  if ((page.viewportSize()?.width ?? 0) > 900) return;
  await page.getByRole("navigation").getByRole("button", { name: /^(Chats|Чаты)/ }).filter({ visible: true }).click();
}

/** Back to the chat list, which takes the open conversation's place in the chats column. */
export async function toChatList(page: Page): Promise<void> {
  const back = page.locator("section.chat-pane").getByRole("button", { name: "Back" });
  if (await back.count()) await back.click();
  await page.getByRole("textbox", { name: "Start a chat" }).waitFor();
}

/** Starts (or opens) the chat with a username from the chat list. */
export async function startChatWith(page: Page, username: string): Promise<void> {
  await toChatList(page);
  const field = page.getByRole("textbox", { name: "Start a chat" });
  await field.fill(username);
  await field.press("Enter");
  const name = username.trim().toLowerCase().replace(/^@/, "");
  await page.getByRole("heading", { name: `@${name}`, exact: true }).waitFor({ timeout: 30000 });
}

/** Opens a chat from the list by its title ("@" + name for a direct chat, a group's title as is). */
export async function openChatRow(page: Page, title: string, group = false): Promise<void> {
  const shown = group ? title : `@${title}`;
  await toChatList(page);
  await page.getByRole("button", { name: new RegExp(`^${shown.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}\\b`) }).first().click();
  await page.getByRole("heading", { name: shown, exact: true }).waitFor();
}

export async function say(page: Page, text: string): Promise<void> {
  const box = page.getByRole("textbox", { name: "Message" });
  await box.fill(text);
  await box.press("Enter");
}

/** The texts of the open chat's messages, oldest first. */
export async function messages(page: Page): Promise<string[]> {
  return page.locator("ol.messages .bubble-text").allInnerTexts();
}

export async function waitForMessage(page: Page, text: string, timeout = 30000): Promise<void> {
  await page.locator("ol.messages .bubble-text", { hasText: text }).first().waitFor({ timeout });
}

/**
 * `writer` writes numbered lines into the open chat until `reader` shows one (it joins in
 * between, as a device being added does).
 */
export async function probeUntilRead(writer: Page, reader: Page, tag: string): Promise<void> {
  let n = 0;
  await expect
    .poll(
      async () => {
        await say(writer, `${tag} ${++n}`);
        return reader.locator("ol.messages .bubble-text", { hasText: tag }).count();
      },
      { timeout: 90000, interval: 2000 },
    )
    .toBeGreaterThan(0);
}
