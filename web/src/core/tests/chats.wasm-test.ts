// Chats through the module in Node, with an in-process mailbox switch: alice on two devices
// and bob on one start a chat, accept it, and exchange every kind of content; early messages
// wait for their commit; refused deliveries change nothing; the safety number is checked
// against Node's own SHA-512. Each scenario runs with and without a restart of every device
// from its saved state after every step.
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { loadCore, type Attachment, type ChatEvent, type Core, type JsContent } from "../index";
import { MailboxSwitch, hex } from "./mailbox-switch";

const wasmBytes = readFileSync(new URL("../velt_wasm_test.wasm", import.meta.url));
const load = () => loadCore(new Uint8Array(wasmBytes));

const line = (e: ChatEvent): string => {
  switch (e.type) {
    case "joined":
      return `joined ${e.members.map((m) => m.username).join(",")}${e.group ? ` [${e.group.title}]` : ""}`;
    case "content":
      return `content ${e.from} ${e.content.type}`;
    case "message":
      return `message ${e.from}: ${e.text}`;
    case "members":
      return `members by ${e.by} +${e.added.join(",")} -${e.removed.join(",")}`;
    default:
      return e.type;
  }
};
const lines = (events: ChatEvent[] | undefined) => (events ?? []).map(line);

async function chat(restart: boolean) {
  const core = await load();
  const net = new MailboxSwitch(core, restart);
  const a1 = net.account("alice", "a1");
  net.deviceOf(a1, "a2");
  net.account("bob", "b1");
  const started = a1.client.startChat(net.directory("bob"), net.claimAll("bob"), net.directory("alice"), net.claimAll("alice", a1));
  net.post(started);
  return { core, net, started, id: started.chatId! };
}

const message = (id: string, text: string, replyTo: string | null = null, attachment: Attachment | null = null): JsContent => ({
  type: "message", id, text, sentAt: 1_700_000_000_000, replyTo, attachment,
});

describe.each([false, true])("chats (restart after every step: %s)", (restart) => {
  it("starts, accepts, joins the second device and carries every kind of content both ways", async () => {
    const { net, started, id } = await chat(restart);
    expect(started.register.length).toBe(32);
    expect(started.outgoing.length).toBe(2);
    for (const o of started.outgoing) expect(o.token).toBeUndefined();
    expect(Object.keys(started.outgoing[0]!)).toEqual(["to", "payload"]);

    let events = net.settle();
    expect(lines(events.get("b1"))).toEqual(["joined alice", "updated"]);
    expect(lines(events.get("a2"))).toEqual(["joined bob", "accepted", "updated"]);
    const b1 = net.get("b1");
    const listed = b1.client.chats();
    expect(listed).toEqual([{ id, accepted: false, contacts: [{ username: "alice", fingerprint: net.get("a1").client.fingerprint }] }]);
    expect(listed[0]!.group).toBeUndefined();

    const accepted = b1.client.accept(id);
    expect(accepted.chatId).toBeUndefined();
    expect(accepted.register.length).toBe(32);
    net.post(accepted);
    events = net.settle();
    expect(lines(events.get("a1"))).toEqual(["updated"]);
    expect(b1.client.accept(id).register.length).toBe(0);
    expect(b1.client.missingAccounts()).toEqual([]);

    const voice: Attachment = {
      kind: "voice", blob: "f".repeat(32), key: new Uint8Array(32).fill(7), mime: "audio/ogg", name: "",
      size: 10, width: 0, height: 0, durationMs: 1500, preview: new Uint8Array(0), waveform: new Uint8Array(128).fill(3),
    };
    const steps: [string, JsContent][] = [
      ["a1", message("m1", "hello bob")],
      ["b1", message("m2", "hi alice", "m1")],
      ["a2", message("m3", "", null, voice)],
      ["b1", { type: "react", target: "m1", emoji: "👍", on: true }],
      ["a1", { type: "edit", target: "m1", text: "hello, bob", editedAt: 1_700_000_000_000 + 172_799_999 }],
      ["a1", { type: "edit", target: "m1", text: "late", editedAt: 1_700_000_000_000 + 172_860_001 }],
      ["b1", { type: "delete", target: "m2" }],
      ["a2", { type: "read", upTo: "m2", at: 9 }],
      ["b1", { type: "typing", at: 42 }],
    ];
    for (const [from, content] of steps) {
      const out = net.get(from).client.sendContent(id, content);
      net.reload(net.get(from));
      expect(out.length).toBe(2);
      for (const o of out) expect(o.token?.length).toBe(32);
      net.post(out);
      events = net.settle();
      for (const d of ["a1", "a2", "b1"].filter((x) => x !== from)) {
        expect(events.get(d)).toEqual([{ type: "content", chatId: id, from: from[0] === "a" ? "alice" : "bob", content }]);
      }
    }
    net.post(net.get("a1").client.sendText(id, "plain", 77.9));
    expect(net.settle().get("b1")).toEqual([{ type: "message", chatId: id, from: "alice", text: "plain", sentAt: 77 }]);
    const keys = [{ post: "p1", key: new Uint8Array(32).fill(9) }];
    const toBob = net.get("a1").client.sendKeys(id, keys, "bob");
    expect(toBob.length).toBe(1);
    net.post(toBob);
    expect(net.settle().get("b1")).toEqual([{ type: "keys", chatId: id, from: "alice", keys }]);
  });
});

describe("chats: refusals", () => {
  it("refuses bad items and arguments with the core's texts", async () => {
    const { net, id } = await chat(false);
    net.settle();
    const a1 = net.get("a1").client;
    const before = hex(a1.save());
    const bad: unknown[] = [
      message("x".repeat(41), "t"),
      message("i", "   "),
      { type: "react", target: "t", emoji: "" },
      { type: "nope" },
      { type: "message", id: "i" },
    ];
    for (const item of bad) expect(() => a1.sendContent(id, item as JsContent)).toThrowError(new Error("malformed data"));
    expect(() => a1.sendKeys(id, [{ post: "p", key: new Uint8Array(31) }])).toThrowError(new Error("malformed data"));
    expect(() => a1.sendContent("00".repeat(16), message("i", "t"))).toThrowError(new Error("unknown chat"));
    expect(() => a1.safetyNumber("zz")).toThrowError(new Error("unknown chat"));
    expect(hex(a1.save())).toBe(before);
    expect(() => a1.forget("00".repeat(16))).toThrowError(new Error("unknown chat"));
    // Bob never accepted: nothing to revoke. Alice made a token when she started the chat.
    expect(net.get("b1").client.forget(id)).toBeUndefined();
    expect(a1.forget(id)?.length).toBe(32);
    expect(a1.chats()).toEqual([]);
  });

  it("parks a message of a later epoch until its commit, and refused deliveries change nothing", async () => {
    const { core, net, id } = await chat(true);
    net.settle();
    const b1 = net.get("b1");
    net.post(b1.client.accept(id));
    net.settle();
    const a1 = net.get("a1");
    const first = a1.client.sendContent(id, message("m1", "once"));
    const forBob = (out: { to: Uint8Array; payload: Uint8Array }[]) => out.find((o) => hex(o.to) === hex(net.mailbox(b1)))!.payload;
    const good = forBob(first);
    net.receive(b1, good);
    const next = forBob(a1.client.sendContent(id, message("m2", "twice")));

    // A chat between two others.
    const other = new MailboxSwitch(core);
    const c1 = other.account("carol", "c1");
    other.account("dave", "d1");
    const foreignChat = c1.client.startChat(other.directory("dave"), other.claimAll("dave"), other.directory("carol"), []);
    const foreign = c1.client.sendContent(foreignChat.chatId!, message("x", "not for bob"))[0]!.payload;

    const tampered = next.slice();
    tampered[tampered.length - 20]! ^= 1;
    const cases: [string, Uint8Array, RegExp][] = [
      ["replayed", good, /^mls: /],
      ["tampered", tampered, /^mls: /],
      ["truncated", next.slice(0, next.length >> 1), /^malformed data$/],
      ["unknown variant", Uint8Array.of(4, 0), /^malformed data$/],
      ["foreign", foreign, /^unknown chat$/],
    ];
    for (const [what, envelope, error] of cases) {
      const before = hex(b1.client.save());
      expect(() => b1.client.receive(envelope), what).toThrowError(error);
      expect(hex(b1.client.save()), what).toBe(before);
    }
    expect(lines(net.receive(b1, next).events)).toEqual(["content alice message"]);

    // Alice adds a third device; her next message reaches bob before the commit and waits.
    const a3 = net.deviceOf(a1, "a3");
    const added = a1.client.addDevice(id, net.directory("alice"), net.claim(a3));
    const early = forBob(a1.client.sendContent(id, message("m3", "after the commit")));
    expect(net.receive(b1, early).events).toEqual([]);
    expect(lines(net.receive(b1, forBob(added.outgoing)).events)).toEqual(["updated", "content alice message"]);
  });

  it("gives every device the safety number computed with Node's SHA-512", async () => {
    const { net, id } = await chat(false);
    net.settle();
    const code = (rootHex: string, user: string) => {
      const root = Buffer.from(rootHex, "hex");
      let h = createHash("sha512").update("velt-safety-v2").update(root).update(user).digest();
      for (let i = 1; i < 5200; i++) h = createHash("sha512").update(h).update(root).digest();
      let out = "";
      for (let j = 0; j < 6; j++) out += String(Number(h.readBigUInt64BE(5 * j) >> 24n) % 100000).padStart(5, "0");
      return out;
    };
    const digits = [code(net.get("a1").client.fingerprint, "alice"), code(net.get("b1").client.fingerprint, "bob")].sort().join("");
    const expected = digits.replace(/(\d{5})(?=\d)/g, "$1 ");
    for (const d of ["a1", "a2", "b1"]) expect(net.get(d).client.safetyNumber(id)).toBe(expected);
    expect(expected.split(" ").length).toBe(12);
  });
});
