// The conversation as two people use it through the real server: typing and read ticks, a
// reply from the menu, a reaction, an edit, a deletion for everyone, the message search, a
// line break with Shift+Enter, swipe to reply, the edge swipe back and no menu buttons on a
// touch screen without hover, the safety number the same on both sides, scrolling back through
// more than one window of messages, and the view kept at the bottom while the last bubbles
// grow and while an edit starts and ends; on a phone, the composer's field clear of the
// screen's edge and a full bubble's menu button beside it; a group of three
// created from the new-group dialog and renamed in group info, with a member of a long name,
// and group info on a phone in Russian.
// Every screen on the way passes the accessibility check.
import { beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { expectAccessible } from "./axe";
import { useServerAndBrowser, type RunningServer } from "./harness";
import { chatsView, messages, openChatRow, openPerson, say, signUp, startChatWith, toChatList, waitForMessage, type Person } from "./people";

let server: RunningServer;
let browser: Browser;
let a: Person;
let b: Person;

// The long conversation below sends 130 messages to two people in one go: 260 envelopes,
// more than a socket's default burst, and the ones refused would show "Not sent yet" until
// the retry. The burst is raised so that scenario measures the scrolling, not the limit.
useServerAndBrowser((stage) => ({ server, browser } = stage), { args: ["--burst-socket", "1000"] });

beforeAll(async () => {
  a = await openPerson(browser, server.origin);
  b = await openPerson(browser, server.origin);
  await signUp(a.page, server.origin, "ann@example.org", "ann");
  await signUp(b.page, server.origin, "ben@example.org", "ben");
  await expectAccessible(b.page, "the empty chat list");
}, 120000);

/** Opens the action menu of the message with this text, as a mouse user does. */
async function menuOf(page: Page, text: string) {
  const row = page.locator("ol.messages li.message", { hasText: text }).last();
  await row.hover();
  await row.getByRole("button", { name: "Message actions" }).click();
  const menu = page.getByRole("menu", { name: "Message actions" });
  await menu.waitFor();
  return menu;
}

describe("a conversation", () => {
  it("typing, read ticks, reply, reaction, edit, delete for everyone", async () => {
    await startChatWith(a.page, "ben");
    await say(a.page, "Hello Ben");
    await openChatRow(b.page, "ann");
    await expectAccessible(b.page, "a chat request");
    await b.page.getByRole("button", { name: "Accept" }).click();
    // Ben types: Ann's header says so.
    await b.page.getByRole("textbox", { name: "Message" }).pressSequentially("Hi A");
    await a.page.getByText("typing…", { exact: true }).waitFor({ timeout: 20000 });
    await b.page.getByRole("textbox", { name: "Message" }).fill("Hi Ann");
    await b.page.getByRole("textbox", { name: "Message" }).press("Enter");
    await waitForMessage(a.page, "Hi Ann");
    await a.page.getByText("Read", { exact: true }).first().waitFor({ timeout: 20000 });
    await expectAccessible(a.page, "a conversation");

    // A reply chosen from the menu: the bar names Ben, the quote reaches his side.
    const first = await menuOf(a.page, "Hi Ann");
    await expectAccessible(a.page, "the message menu");
    await first.getByRole("menuitem", { name: "Reply" }).click();
    await a.page.getByText("Reply to @ben").waitFor();
    await expectAccessible(a.page, "the composer with a reply target");
    await say(a.page, "Replying to you");
    await b.page.locator("ol.messages li.message", { hasText: "Replying to you" }).locator(".quote", { hasText: "Hi Ann" }).waitFor({ timeout: 20000 });

    // A reaction from Ben shows on Ann's bubble with his name.
    await (await menuOf(b.page, "Hello Ben")).getByRole("menuitem", { name: "React 👍" }).click();
    await a.page.getByRole("button", { name: "👍 1 · @ben" }).waitFor({ timeout: 20000 });

    // Ann edits her first message; Ben sees the new text marked edited.
    await (await menuOf(a.page, "Hello Ben")).getByRole("menuitem", { name: "Edit" }).click();
    const box = a.page.getByRole("textbox", { name: "Message" });
    expect(await box.inputValue()).toBe("Hello Ben");
    await box.fill("Hello, Ben!");
    await a.page.getByRole("button", { name: "Save" }).click();
    await b.page.locator("ol.messages li.message", { hasText: "Hello, Ben!" }).getByText("edited").waitFor({ timeout: 20000 });

    // Deleted for everyone after the confirmation: gone on both sides.
    const menu = await menuOf(a.page, "Replying to you");
    await menu.getByRole("menuitem", { name: "Delete for everyone" }).click();
    await menu.getByText("Delete this message for everyone?").waitFor();
    await expectAccessible(a.page, "the confirmation in the menu");
    await menu.getByRole("menuitem", { name: "Delete for everyone" }).click();
    await expect.poll(() => messages(b.page), { timeout: 20000 }).toEqual(["Hello, Ben!", "Hi Ann"]);
    expect(await messages(a.page)).toEqual(["Hello, Ben!", "Hi Ann"]);
  });

  it("Escape closes the menu; arrow keys move through it; Shift+Enter breaks the line", async () => {
    const menu = await menuOf(a.page, "Hi Ann");
    await a.page.keyboard.press("ArrowRight");
    expect(await a.page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("React ❤️");
    await a.page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });
    const box = a.page.getByRole("textbox", { name: "Message" });
    await box.fill("two");
    await box.press("Home");
    await box.type("one");
    await box.press("Shift+Enter");
    expect(await box.inputValue()).toBe("one\ntwo");
    // The field grows with its lines; the buttons beside it stay level with its last line.
    const field = (await box.boundingBox())!;
    const send = (await a.page.getByRole("button", { name: "Send", exact: true }).boundingBox())!;
    expect(field.height).toBeGreaterThan(send.height + 10);
    expect(Math.abs(field.y + field.height - (send.y + send.height))).toBeLessThan(1);
    await box.press("Enter");
    await waitForMessage(b.page, "one\ntwo");
  });

  it("on a touch screen, a leftward swipe on a bubble replies and an edge swipe closes the chat", async () => {
    const cdp = await a.context.newCDPSession(a.page);
    await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 1 });
    /** One finger from (x, y), moved by dx in steps, then lifted. */
    const drag = async (x: number, y: number, dx: number) => {
      await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [{ x, y }] });
      for (let i = 1; i <= 8; i++) await cdp.send("Input.dispatchTouchEvent", { type: "touchMove", touchPoints: [{ x: x + (dx * i) / 8, y }] });
      await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
    };
    const bar = a.page.getByText("Reply to @ben");
    const bubble = a.page
      .locator("ol.messages li.message")
      .filter({ has: a.page.locator(".bubble-text", { hasText: /^Hi Ann$/ }) })
      .locator(".bubble");
    await bubble.scrollIntoViewIfNeeded();
    // Without hover, the long press stands in for the bubbles' menu buttons.
    await cdp.send("Emulation.setEmulatedMedia", { features: [{ name: "hover", value: "none" }] });
    expect(await a.page.locator("ol.messages .menu-button").first().isVisible()).toBe(false);
    const b1 = (await bubble.boundingBox())!;
    // Short of 56 px the bubble springs back; past it, it becomes the reply target.
    await drag(b1.x + b1.width / 2, b1.y + b1.height / 2, -40);
    expect(await bar.count()).toBe(0);
    await drag(b1.x + b1.width / 2, b1.y + b1.height / 2, -70);
    await bar.waitFor();
    await a.page.getByRole("textbox", { name: "Message" }).press("Escape");
    await bar.waitFor({ state: "detached" });

    // From within 28 px of the left edge: 60 px springs back, past 90 px the chat closes.
    const pane = (await a.page.locator("section.chat-pane").boundingBox())!;
    const y = pane.y + pane.height / 2;
    await drag(pane.x + 10, y, 60);
    expect(await a.page.getByRole("heading", { name: "@ben", exact: true }).count()).toBe(1);
    await drag(pane.x + 10, y, 120);
    await a.page.getByRole("heading", { name: "@ben", exact: true }).waitFor({ state: "detached" });
    await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: false });
    await cdp.send("Emulation.setEmulatedMedia", { features: [] });
    await cdp.detach();
  });

  it("search finds messages; the safety number is the same on both sides", async () => {
    await toChatList(a.page);
    const search = a.page.getByRole("textbox", { name: "Start a chat" });
    await search.fill("hi a");
    const found = a.page.getByRole("list", { name: "Messages" });
    await found.getByRole("button", { name: /Hi Ann/ }).click();
    // The chat opens in the list's place, jumped to the message; the field was cleared.
    await a.page.locator("ol.messages li.message.flash", { hasText: "Hi Ann" }).waitFor();
    expect(await a.page.locator(".list-pane input").inputValue()).toBe("");

    const numbers: string[] = [];
    for (const p of [a.page, b.page]) {
      await p.getByRole("button", { name: "Verify" }).click();
      const dialog = p.getByRole("dialog", { name: "Safety number" });
      await dialog.waitFor();
      await expectAccessible(p, "the safety-number dialog");
      numbers.push((await dialog.getByLabel("Safety number").getAttribute("data-number")) ?? "");
      await p.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
    }
    expect(numbers[0]).toMatch(/\d{5}/);
    expect(numbers[0]).toBe(numbers[1]);
  });
});

describe("a group", () => {
  it("is created for three from the new-group dialog and renamed in group info", async () => {
    const c = await openPerson(browser, server.origin, "?as=c");
    // A username of 30 letters with nowhere to break (signUp types it with "@" and a space,
    // which the field's 32 just holds).
    const cat = "cat_who_keeps_the_lamp_burning";
    await signUp(c.page, server.origin, "cat@example.org", cat);
    await toChatList(a.page);
    await a.page.getByRole("button", { name: "New group" }).click();
    const dialog = a.page.getByRole("dialog", { name: "New group" });
    const create = dialog.getByRole("button", { name: "Create group" });
    await dialog.getByRole("textbox", { name: "Group name" }).fill("Trip");
    expect(await create.isDisabled()).toBe(true);
    await dialog.getByRole("textbox", { name: "Members" }).fill(`@Ben, ${cat}; ann`);
    await expectAccessible(a.page, "the new-group dialog");
    await create.click();
    await a.page.getByRole("heading", { name: "Trip", exact: true }).waitFor({ timeout: 30000 });
    await a.page.getByText("3 members · end-to-end encrypted · MLS").waitFor();
    await say(a.page, "Who brings the tent?");
    for (const p of [b.page, c.page]) {
      await openChatRow(p, "Trip", true);
      await p.getByRole("heading", { name: "You were added to “Trip”" }).waitFor();
      await waitForMessage(p, "Who brings the tent?");
      await p.getByRole("button", { name: "Accept" }).click();
    }
    await a.page.getByRole("button", { name: "Group info" }).click();
    const info = a.page.getByRole("dialog", { name: "Trip" });
    await info.getByRole("button", { name: "Leave group" }).click();
    await info.getByText("Leave “Trip”?", { exact: false }).waitFor();
    await expectAccessible(a.page, "the group-info dialog");
    await info.getByRole("button", { name: "Cancel" }).click();
    await info.getByRole("textbox", { name: "Group name" }).fill("Road trip");
    await info.getByRole("button", { name: "Rename" }).click();
    await a.page.getByRole("dialog", { name: "Road trip" }).waitFor();
    await a.page.keyboard.press("Escape");
    await a.page.getByRole("heading", { name: "Road trip", exact: true }).waitFor();
    for (const p of [b.page, c.page]) await p.getByRole("heading", { name: "Road trip", exact: true }).waitFor({ timeout: 30000 });
    // A request from that name: its title breaks inside the request bar rather than running out.
    await startChatWith(c.page, "ann");
    await say(c.page, "About the tent");
    await openChatRow(a.page, cat);
    const title = a.page.getByRole("heading", { name: `@${cat} wants to chat` });
    expect(await title.evaluate((h) => h.scrollWidth <= h.clientWidth)).toBe(true);
    await a.page.getByRole("button", { name: "Block" }).click();
    // On a phone in Russian, whose labels run longer, every field of group info still shows
    // its whole placeholder beside its button, and the long name breaks inside the member list
    // instead of making the dialog scroll sideways.
    await c.page.evaluate(() => localStorage.setItem("velt:lang", "ru"));
    await c.page.setViewportSize({ width: 390, height: 800 });
    await c.page.reload();
    await c.page.getByRole("navigation").getByRole("button", { name: /^Чаты/ }).click();
    await c.page.getByRole("button", { name: /^Road trip/ }).click();
    await c.page.getByRole("button", { name: "О группе" }).click();
    const phoneInfo = c.page.getByRole("dialog", { name: "Road trip" });
    const fields = phoneInfo.locator("input");
    await expect.poll(() => fields.count()).toBe(2);
    const clipped = await fields.evaluateAll((fields) =>
      (fields as HTMLInputElement[]).flatMap((field) => {
        const value = field.value;
        field.value = field.placeholder;
        const over = field.scrollWidth > field.clientWidth;
        field.value = value;
        return over ? [field.placeholder] : [];
      }),
    );
    expect(clipped).toEqual([]);
    expect(await phoneInfo.evaluate((d) => d.scrollWidth <= d.clientWidth)).toBe(true);
    await c.context.close();
  }, 120000);
});

// Drafts: a chat's unsent text kept across other chats and a reload, and gone once sent.
describe("drafts", () => {
  it("keeps what was typed in a chat across other chats and a reload, sealed in the store; sent, it is gone", async () => {
    const box = a.page.getByRole("textbox", { name: "Message" });
    const draft = "Half a thought about the tent";
    await openChatRow(a.page, "ben");
    await box.pressSequentially(draft);
    await openChatRow(a.page, "Road trip", true);
    expect(await box.inputValue()).toBe("");
    await openChatRow(a.page, "ben");
    expect(await box.inputValue()).toBe(draft);

    // The draft reaches the encrypted store (leaving the chat wrote it); its text is nowhere
    // in the clear: not in that record, local or session storage, nor the address.
    const traces = () =>
      a.page.evaluate(async (text) => {
        const db = await new Promise<IDBDatabase>((ok, fail) => {
          const r = indexedDB.open("velt-default");
          r.onsuccess = () => ok(r.result);
          r.onerror = () => fail(r.error);
        });
        const record = await new Promise<{ data?: Uint8Array } | undefined>((ok) => {
          const r = db.transaction("kv").objectStore("kv").get("drafts");
          r.onsuccess = () => ok(r.result);
        });
        db.close();
        const clear = [JSON.stringify({ ...localStorage }), JSON.stringify({ ...sessionStorage }), location.href];
        if (record?.data) clear.push(new TextDecoder().decode(record.data));
        return { stored: !!record?.data, inClear: clear.some((s) => s.includes(text)) };
      }, draft);
    await expect.poll(traces).toEqual({ stored: true, inClear: false });

    await a.page.reload();
    await openChatRow(a.page, "ben");
    expect(await box.inputValue()).toBe(draft);
    await box.press("End");
    await box.pressSequentially(": I have one");
    await box.press("Enter");
    const bubble = a.page.locator("ol.messages li.message", { hasText: `${draft}: I have one` });
    // Once it has left, the draft's removal (written before the message was saved) is on disk too.
    await bubble.locator(".delivery", { hasText: /^(Sent|Read)$/ }).waitFor({ timeout: 20000 });
    expect(await box.inputValue()).toBe("");

    await a.page.reload();
    await openChatRow(a.page, "ben");
    await waitForMessage(a.page, `${draft}: I have one`);
    expect(await box.inputValue()).toBe("");
    // The long conversation below goes on in the group, as it was left.
    await openChatRow(a.page, "Road trip", true);
  }, 60000);
});

describe("a long conversation", () => {
  it("scrolls back through more than 120 messages: the window grows by 120 and keeps its place", async () => {
    const list = a.page.locator("ol.messages");
    const rows = list.locator(":scope > li.message, :scope > li.notice");
    const total = (await rows.count()) + 130;
    const box = a.page.getByRole("textbox", { name: "Message" });
    // Ben is on his chat list meanwhile, so no read receipt answers each message. Ann keeps
    // reduced motion until the end: no smooth scroll follows each message, and no bubble's
    // entrance (a transform, which the scroll extent and the boxes measured here include) is
    // still running when the distances are read.
    await toChatList(b.page);
    await a.page.emulateMedia({ reducedMotion: "reduce" });
    // Typed and sent in the page in one go (a round trip per key would take minutes).
    await box.evaluate(async (el: HTMLTextAreaElement) => {
      for (let i = 1; i <= 130; i++) {
        el.value = `Count ${i}`;
        el.dispatchEvent(new InputEvent("input", { bubbles: true }));
        el.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
        await new Promise((ok) => setTimeout(ok, 0));
      }
    });
    await list.locator(".bubble-text", { hasText: /^Count 130$/ }).waitFor({ timeout: 120000 });
    expect(await rows.count()).toBe(120);
    expect(await list.locator(".e2e-chip").count()).toBe(0);
    // Settle at the bottom, then come within 120 px of the top.
    await expect.poll(() => list.evaluate((el) => el.scrollHeight - el.clientHeight - el.scrollTop)).toBeLessThan(2);
    const oldest = await rows.first().getAttribute("data-id");
    const place = () =>
      list.evaluate((el, id) => el.querySelector(`[data-id="${id}"]`)!.getBoundingClientRect().top - el.getBoundingClientRect().top, oldest);
    await list.evaluate((el) => (el.scrollTop = 60));
    const before = await place();
    await expect.poll(() => rows.count()).toBe(total);
    expect(Math.abs((await place()) - before)).toBeLessThan(2);
    // Every message shown: the list starts with the encryption chip.
    await list.evaluate((el) => (el.scrollTop = 0));
    await list.locator(".e2e-chip").waitFor();
    expect(await rows.count()).toBe(total);
    await a.page.emulateMedia({ reducedMotion: "no-preference" });
  }, 120000);

  it("stays at the bottom while the last bubble and the composer grow; scrolled up, growth moves nothing", async () => {
    const list = a.page.locator("ol.messages");
    const fromBottom = () => list.evaluate((el) => el.scrollHeight - el.clientHeight - el.scrollTop);
    const bubble = (p: Page, text: string) => p.locator("ol.messages li.message").filter({ has: p.locator(".bubble-text", { hasText: new RegExp(`^${text}$`) }) });
    const place = (text: string) =>
      bubble(a.page, text).evaluate((row) => row.getBoundingClientRect().top - row.parentElement!.getBoundingClientRect().top);
    /** Ben reacts to one of Ann's messages; Ann's page shows it. */
    const benReacts = async (text: string, emoji: string) => {
      await (await menuOf(b.page, text)).getByRole("menuitem", { name: `React ${emoji}` }).click();
      await bubble(a.page, text).getByRole("button", { name: `${emoji} 1 · @ben` }).waitFor({ timeout: 20000 });
    };
    await a.page.emulateMedia({ reducedMotion: "reduce" });
    // The long conversation is the group's.
    await openChatRow(b.page, "Road trip", true);
    await waitForMessage(b.page, "Count 130");
    await list.evaluate((el) => (el.scrollTop = el.scrollHeight));
    await expect.poll(fromBottom, { timeout: 5000 }).toBeLessThan(2);

    // At the bottom: a reaction row under the last bubble, then a composer four lines high,
    // and the view follows both down.
    await benReacts("Count 130", "👍");
    await expect.poll(fromBottom, { timeout: 5000 }).toBeLessThan(2);
    const box = a.page.getByRole("textbox", { name: "Message" });
    await box.fill("a\nb\nc\nd");
    await expect.poll(fromBottom, { timeout: 5000 }).toBeLessThan(2);
    await box.fill("");

    // Scrolled up to read: a reaction below the message being read and one above it leave
    // that message where it is.
    await bubble(a.page, "Count 100").evaluate((row) => row.scrollIntoView({ block: "center" }));
    const before = await place("Count 100");
    await benReacts("Count 129", "😂");
    expect(Math.abs((await place("Count 100")) - before)).toBeLessThan(2);
    await benReacts("Count 60", "🔥");
    expect(Math.abs((await place("Count 100")) - before)).toBeLessThan(2);
    // Taken back, the row above shrinks again, and still nothing moves.
    await (await menuOf(b.page, "Count 60")).getByRole("menuitem", { name: "React 🔥" }).click();
    await bubble(a.page, "Count 60").locator(".reactions").waitFor({ state: "detached", timeout: 20000 });
    expect(Math.abs((await place("Count 100")) - before)).toBeLessThan(2);
    expect(await fromBottom()).toBeGreaterThan(200);

    // Back at the bottom of a short window, an edit of the last message. Its menu opens below
    // it, past the list's end, and the list scrolls to show it; closed, it takes that room
    // back as the edit bar and the text in the composer take theirs. The list follows, and
    // does again when the edit ends.
    const size = a.page.viewportSize()!;
    await a.page.setViewportSize({ width: size.width, height: 420 });
    await list.evaluate((el) => (el.scrollTop = el.scrollHeight));
    await expect.poll(fromBottom, { timeout: 5000 }).toBeLessThan(2);
    for (const end of ["Escape", "save"] as const) {
      await (await menuOf(a.page, "Count 130")).getByRole("menuitem", { name: "Edit" }).click();
      await a.page.getByText("Editing").waitFor();
      await expect.poll(fromBottom, { timeout: 5000 }).toBeLessThan(2);
      if (end === "Escape") await box.press("Escape");
      else {
        await box.fill("Count 130\nand one more line\nand another");
        await a.page.getByRole("button", { name: "Save" }).click();
        await bubble(a.page, "Count 130\nand one more line\nand another").getByText("edited").waitFor();
      }
      await a.page.getByText("Editing").waitFor({ state: "detached" });
      await expect.poll(fromBottom, { timeout: 5000 }).toBeLessThan(2);
    }
    await a.page.setViewportSize(size);
    await a.page.emulateMedia({ reducedMotion: "no-preference" });
  });
  it("a message far back, from a search result and from a reply's quote: the window grows and the smooth scroll reaches it", async () => {
    // Motion is on here: the jump scrolls smoothly, and nothing else may move the list meanwhile.
    const list = a.page.locator("ol.messages");
    await toChatList(a.page);
    await a.page.getByRole("textbox", { name: "Start a chat" }).fill("Count 7");
    await a.page.getByRole("list", { name: "Messages" }).getByRole("button", { name: /Count 7$/ }).click();
    const seven = list.locator("li.message").filter({ has: a.page.locator(".bubble-text", { hasText: /^Count 7$/ }) });
    const row = seven.and(list.locator(".flash"));
    await row.waitFor();
    // Scrolled to the middle of the list's height, give or take a row.
    const offCentre = () =>
      seven.evaluate((el) => {
        const r = el.getBoundingClientRect();
        const l = el.parentElement!.getBoundingClientRect();
        return Math.abs(r.top + r.height / 2 - (l.top + l.height / 2));
      });
    await expect.poll(offCentre, { timeout: 5000 }).toBeLessThan(60);

    // The same from inside the open chat: a reply's quote, with the reader at the bottom.
    await seven.hover();
    await seven.getByRole("button", { name: "Message actions" }).click();
    await a.page.getByRole("menu", { name: "Message actions" }).getByRole("menuitem", { name: "Reply" }).click();
    await say(a.page, "About seven");
    await openChatRow(a.page, "Road trip", true);
    const reply = list.locator("li.message").filter({ has: a.page.locator(".bubble-text", { hasText: /^About seven$/ }) });
    await expect.poll(() => list.locator("li.message").count()).toBe(120);
    await reply.getByRole("button", { name: /Count 7/ }).click();
    await row.waitFor();
    await expect.poll(offCentre, { timeout: 5000 }).toBeLessThan(60);
  });
});

describe("on a phone with a mouse", () => {
  it("the field keeps a gap above the screen's edge while it has focus; a full bubble's menu button stays beside it", async () => {
    const size = a.page.viewportSize()!;
    await a.page.setViewportSize({ width: 390, height: 844 });
    await chatsView(a.page);
    await openChatRow(a.page, "ben");
    const box = a.page.getByRole("textbox", { name: "Message" });

    // A reply bar over a six-line draft, the field focused: the style for the on-screen
    // keyboard is on, the composer still reaches the bottom, and its field stops short of it.
    await (await menuOf(a.page, "Hi Ann")).getByRole("menuitem", { name: "Reply" }).click();
    await box.fill("1\n2\n3\n4\n5\n6");
    await box.focus();
    const edges = () =>
      a.page.evaluate(() => ({
        keyboard: document.body.classList.contains("kb-open"),
        field: document.querySelector(".composer textarea")!.getBoundingClientRect().bottom,
        composer: document.querySelector("form.composer")!.getBoundingClientRect().bottom,
        screen: window.innerHeight,
      }));
    const e = await edges();
    expect(e.keyboard).toBe(true);
    expect(e.composer).toBe(e.screen);
    expect(e.screen - e.field).toBeGreaterThanOrEqual(8);
    await box.fill("");
    await box.press("Escape");
    await a.page.getByText("Reply to @ben").waitFor({ state: "detached" });

    // Hovered, the menu button of a bubble as wide as the column sits in the gutter beside
    // it, level with its top.
    const row = a.page.locator("ol.messages li.message", { hasText: "Half a thought about the tent: I have one" });
    await row.hover();
    const [bubble, button] = await row.evaluate((li) =>
      [li.querySelector(".bubble")!, li.querySelector(".menu-button")!].map((el) => el.getBoundingClientRect().toJSON() as DOMRect),
    );
    expect(bubble.width).toBeGreaterThan(250);
    expect(button.right).toBeLessThanOrEqual(bubble.left);
    expect(Math.abs(button.top - bubble.top)).toBeLessThan(8);
    await a.page.setViewportSize(size);
  });
});
