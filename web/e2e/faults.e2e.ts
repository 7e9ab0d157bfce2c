// Faults on the way between the core, the store and the server, with the real server and
// Chromium: a page killed between a core call and the write of its result, the server killed
// while the outbox sends and while a delivery is taken in, records of the store damaged on
// disk. After each, the app starts again and the chat must be whole: nothing lost, nothing
// twice, readable both ways.
//
// A request can also be held back in the page: a frame of the armed request kind is kept
// instead of going out, so the page waits for its answer as long as the test likes.
//
// A page is stopped at an exact point of a write: a script added before the app's own watches
// the store's encryption for a history that holds a given text, and then halts on a debugger
// statement at the next write of the armed record, either before the record is handed to
// IndexedDB or once its transaction has committed (before the app hears of it). The test then
// crashes the renderer through the DevTools protocol, as if the tab had died right there.
import { beforeAll, describe, expect, it } from "vitest";
import type { Browser, CDPSession, Page, WebSocket } from "playwright-core";
import { useServerAndBrowser, type RunningServer } from "./harness";
import { messages, openChatRow, say, signUp, startChatWith, toChatList, varint, waitForMessage, type Person } from "./people";

let server: RunningServer;
let browser: Browser;
/** A person, with the times at which each backup upload the server stored was sent. */
type Someone = Person & { name: string; backups: number[] };
let a: Someone;
let b: Someone;

type Halt = { key: string; at: "put" | "commit"; text: string; seen?: boolean };

declare global {
  var veltHalt: Halt | undefined;
  /** The request kind whose frames are held back, and how many were. */
  var veltHold: { kind: number; held: number } | undefined;
}

/** Request kind of registering send tokens. */
const ADD_SEND_TOKENS = 12;

function haltOnWrite(): void {
  const send = WebSocket.prototype.send;
  WebSocket.prototype.send = function (this: WebSocket, data) {
    const hold = globalThis.veltHold;
    if (hold && (data instanceof Uint8Array || data instanceof ArrayBuffer)) {
      // A frame is a 4-byte length, the request number and the request kind (varints).
      const b = data instanceof Uint8Array ? data : new Uint8Array(data);
      let at = 4;
      while (b[at] & 0x80) at++;
      at++;
      let kind = 0;
      for (let shift = 0; ; shift += 7) {
        kind += (b[at] & 0x7f) * 2 ** shift;
        if (!(b[at++] & 0x80)) break;
      }
      if (kind === hold.kind) {
        hold.held++;
        return;
      }
    }
    return send.call(this, data);
  };
  const encrypt = SubtleCrypto.prototype.encrypt;
  SubtleCrypto.prototype.encrypt = function (this: SubtleCrypto, algorithm, key, data) {
    const halt = globalThis.veltHalt;
    const ad = (algorithm as { additionalData?: BufferSource }).additionalData;
    if (halt && !halt.seen && ad && new TextDecoder().decode(ad) === "velt-vault-v1:history") {
      halt.seen = new TextDecoder().decode(data).includes(halt.text);
    }
    return encrypt.call(this, algorithm, key, data);
  };
  const put = IDBObjectStore.prototype.put;
  IDBObjectStore.prototype.put = function (this: IDBObjectStore, value: unknown, key?: IDBValidKey) {
    const halt = globalThis.veltHalt;
    if (halt?.seen && key === halt.key) {
      globalThis.veltHalt = undefined;
      // A listener added now runs before the app's own oncomplete handler.
      if (halt.at === "commit") this.transaction.addEventListener("complete", () => { debugger; });
      else debugger;
    }
    return put.call(this, value, key);
  };
}

async function open(name: string): Promise<Someone> {
  const context = await browser.newContext({ viewport: { width: 1100, height: 760 } });
  await context.addInitScript(haltOnWrite);
  const p: Someone = { context, page: null as unknown as Page, frames: [], name, backups: [] };
  context.on("page", (page) => page.on("websocket", (ws) => watchBackups(p, ws)));
  p.page = await context.newPage();
  await p.page.goto(`${server.origin}/app/`);
  return p;
}

/**
 * Notes each backup upload the server confirms: a request of tag 16 (put backup) whose last
 * piece is answered with success. Frames are a 4-byte length and then the body.
 */
function watchBackups(p: Someone, ws: WebSocket): void {
  const pending = new Map<number, number>(); // request number of a last piece → time sent
  ws.on("framesent", ({ payload }) => {
    if (typeof payload === "string") return;
    const [id, at] = varint(payload, 4);
    const [tag, next] = varint(payload, at);
    if (tag !== 16) return;
    const [, afterVersion] = varint(payload, next);
    const [index, afterIndex] = varint(payload, afterVersion);
    const [total] = varint(payload, afterIndex);
    if (index === total - 1) pending.set(id, Date.now());
  });
  ws.on("framereceived", ({ payload }) => {
    if (typeof payload === "string") return;
    const [kind, at] = varint(payload, 4);
    if (kind !== 1) return;
    const [to, result] = varint(payload, at);
    const sent = pending.get(to);
    if (sent !== undefined && payload[result] === 0) p.backups.push(sent);
    pending.delete(to);
  });
}

/** Waits for a backup upload begun from now on to be stored (the app uploads 5 s after a save). */
async function nextBackup(p: Someone): Promise<void> {
  const since = Date.now();
  await expect.poll(() => p.backups.some((t) => t >= since), { timeout: 20000 }).toBe(true);
}

/** Opens the app again in the same browser profile (same IndexedDB) and waits until ready. */
async function restart(p: Someone): Promise<void> {
  p.page = await p.context.newPage();
  await p.page.goto(`${server.origin}/app/`);
  await p.page.getByText(`@${p.name}`, { exact: true }).waitFor({ timeout: 30000 });
}

/** Arms the halt, runs `action`, and resolves once the page stopped there. */
async function haltAtWrite(p: Person, halt: Halt, action: () => Promise<void>): Promise<CDPSession> {
  const cdp = await p.context.newCDPSession(p.page);
  await cdp.send("Debugger.enable");
  const halted = new Promise<void>((ok) => cdp.once("Debugger.paused", () => ok()));
  await p.page.evaluate((h) => {
    globalThis.veltHalt = h;
  }, halt);
  // The halt may come before the action has finished (a key press waits for its key-up).
  const acting = action().catch(() => undefined);
  await Promise.race([halted, acting.then(() => halted)]);
  return cdp;
}

/** Kills the renderer of a halted page: the write it was about to make never lands. */
async function crash(p: Person, cdp: CDPSession): Promise<void> {
  const crashed = new Promise((ok) => p.page.once("crash", ok));
  cdp.send("Page.crash").catch(() => undefined);
  await crashed;
  await p.page.close();
}

/** Every text of the chat with `other`, oldest first, once it shows `last`. */
async function chatTexts(page: Page, other: string, last: string): Promise<string[]> {
  await openChatRow(page, other);
  await waitForMessage(page, last, 40000);
  return messages(page);
}

/** Both sides agree on the whole chat (after giving a late duplicate the time to arrive). */
async function expectChat(expected: string[]): Promise<void> {
  const last = expected[expected.length - 1];
  await waitForMessage(a.page, last, 40000);
  await waitForMessage(b.page, last, 40000);
  await b.page.waitForTimeout(500);
  expect(await messages(a.page)).toEqual(expected);
  expect(await messages(b.page)).toEqual(expected);
}

async function storeRecords(p: Person, change: string): Promise<void> {
  // Any document of the app's origin reaches its IndexedDB; this one does not start the app.
  const page = await p.context.newPage();
  await page.goto(`${server.origin}/app/manifest.webmanifest`).catch(() => undefined);
  await page.evaluate(async (change) => {
    const db = await new Promise<IDBDatabase>((ok, fail) => {
      const r = indexedDB.open("velt-default");
      r.onsuccess = () => ok(r.result);
      r.onerror = () => fail(r.error);
    });
    const tx = db.transaction("kv", "readwrite");
    const kv = tx.objectStore("kv");
    const get = (k: string) => new Promise<{ iv: Uint8Array; data: Uint8Array }>((ok) => {
      const r = kv.get(k);
      r.onsuccess = () => ok(r.result);
    });
    for (const step of change.split(",")) {
      const [x, y] = step.split("<>");
      if (y) {
        const [rx, ry] = [await get(x), await get(y)];
        kv.put(ry, x);
        kv.put(rx, y);
      } else {
        const r = await get(x);
        r.data[Math.floor(r.data.length / 2)] ^= 0x01;
        kv.put(r, x);
      }
    }
    await new Promise((ok) => (tx.oncomplete = ok));
    db.close();
  }, change);
  await page.close();
}

const chat = ["hello bob", "hi alice"];
const RECORD_DAMAGED = "Part of the data on this device was damaged and could not be read. Everything else works as before.";
const STORE_DAMAGED = "The data on this device is damaged and cannot be opened.";

useServerAndBrowser((stage) => ({ server, browser } = stage));

beforeAll(async () => {
  a = await open("alice");
  b = await open("bob");
  await signUp(a.page, server.origin, "alice@example.org", "alice");
  await signUp(b.page, server.origin, "bob@example.org", "bob");
  await startChatWith(a.page, "bob");
  await say(a.page, chat[0]);
  await openChatRow(b.page, "alice");
  await b.page.getByRole("button", { name: "Accept" }).click();
  await say(b.page, chat[1]);
  await waitForMessage(a.page, chat[1]);
}, 120000);

describe("a page killed around its save", () => {
  it("while taking in a message: the message comes again after the restart, once", async () => {
    const text = "while bob saves";
    const cdp = await haltAtWrite(b, { key: "client", at: "put", text }, () => say(a.page, text));
    await crash(b, cdp);
    await restart(b);
    chat.push("while bob saves");
    expect(await chatTexts(b.page, "alice", "while bob saves")).toEqual(chat);
    chat.push("bob is back");
    await say(b.page, "bob is back");
    await expectChat(chat);
  });

  it("right after a sent message's save landed: it still leaves after the restart, once", async () => {
    const text = "queued when killed";
    const cdp = await haltAtWrite(a, { key: "history", at: "commit", text }, () => say(a.page, text));
    await crash(a, cdp);
    await restart(a);
    chat.push("queued when killed");
    expect(await chatTexts(a.page, "bob", "queued when killed")).toEqual(chat);
    await expectChat(chat);
    await expect.poll(() => a.page.locator("ol.messages .retry").count(), { timeout: 20000 }).toBe(0);
  });

  it("before a sent message's save: it is gone on the sender and never arrives", async () => {
    const text = "never saved";
    const cdp = await haltAtWrite(a, { key: "client", at: "put", text }, () => say(a.page, text));
    await crash(a, cdp);
    await restart(a);
    await openChatRow(a.page, "bob");
    chat.push("after the lost one");
    await say(a.page, "after the lost one");
    await expectChat(chat);
  });

  it("while a chat is being started: killed once its group state is saved, the chat is there after the restart", async () => {
    const c: Someone = await open("carol");
    await signUp(c.page, server.origin, "carol@example.org", "carol");
    // Alice starts the chat; the registration of its send tokens waits, and a message from
    // Bob makes her save meanwhile: the page dies right after that save landed.
    await a.page.evaluate((kind) => void (globalThis.veltHold = { kind, held: 0 }), ADD_SEND_TOKENS);
    await toChatList(a.page);
    const field = a.page.getByRole("textbox", { name: "Start a chat" });
    await field.fill("carol");
    await field.press("Enter");
    await a.page.waitForFunction(() => (globalThis.veltHold?.held ?? 0) > 0, undefined, { timeout: 30000 });
    const text = "while alice starts a chat";
    const cdp = await haltAtWrite(a, { key: "history", at: "commit", text }, () => say(b.page, text));
    await crash(a, cdp);
    await restart(a);
    chat.push(text);
    expect(await chatTexts(a.page, "bob", text)).toEqual(chat);
    // The new chat is in the list and works both ways: its tokens are registered after all.
    await openChatRow(a.page, "carol");
    await say(a.page, "hello carol");
    await openChatRow(c.page, "alice");
    await waitForMessage(c.page, "hello carol", 40000);
    await c.page.getByRole("button", { name: "Accept" }).click();
    await say(c.page, "hi alice");
    await waitForMessage(a.page, "hi alice", 40000);
    expect(await messages(a.page)).toEqual(["hello carol", "hi alice"]);
    await c.context.close();
    await openChatRow(a.page, "bob");
  });
});

describe("the server killed", () => {
  it("while the outbox sends: every message arrives once, in order", async () => {
    server.signal("SIGSTOP"); // the first send waits for an answer that never comes
    const three = ["in flight one", "in flight two", "in flight three"];
    for (const text of three) await say(a.page, text);
    await waitForMessage(a.page, three[2]);
    server.signal("SIGKILL");
    await server.restart();
    chat.push(...three);
    await expectChat(chat);
    await expect.poll(() => a.page.locator("ol.messages .retry").count(), { timeout: 20000 }).toBe(0);
  });

  it("while a delivery is taken in: saved once, acknowledged after the restart, not shown twice", async () => {
    const text = "bob takes this in";
    const cdp = await haltAtWrite(b, { key: "client", at: "put", text }, () => say(a.page, text));
    server.signal("SIGKILL");
    await cdp.send("Debugger.resume");
    await cdp.detach();
    await server.restart();
    chat.push("bob takes this in");
    await waitForMessage(b.page, "bob takes this in", 40000);
    chat.push("and answers");
    await say(b.page, "and answers");
    await expectChat(chat);
  });
});

describe("a damaged store", () => {
  it("refuses a flipped history and swapped records, says so, and keeps the rest working", async () => {
    // The backup that will bring the chats back holds everything so far.
    await nextBackup(b);
    await b.page.close();
    await storeRecords(b, "history,outbox<>onboarding");
    await restart(b);
    await b.page.getByRole("alert").filter({ hasText: RECORD_DAMAGED }).waitFor();
    // The chats come back from the server's backup, once each; the chat goes on both ways.
    chat.push("after the damage");
    await say(a.page, "after the damage");
    expect(await chatTexts(b.page, "alice", "after the damage")).toEqual(chat);
    chat.push("bob still here");
    await say(b.page, "bob still here");
    await expectChat(chat);
  });

  it("cannot start on a swapped client state and says why instead of waiting forever", async () => {
    await b.page.close();
    await storeRecords(b, "client<>history");
    b.page = await b.context.newPage();
    await b.page.goto(`${server.origin}/app/`);
    await b.page.getByRole("alert").filter({ hasText: STORE_DAMAGED }).waitFor({ timeout: 20000 });
    // Only the word mark and why: the store is kept as it is, nothing else starts.
    expect((await b.page.locator("#root").innerText()).replace(/\s+/g, " ").trim()).toBe(`Velt ${STORE_DAMAGED}`);
  });
});
