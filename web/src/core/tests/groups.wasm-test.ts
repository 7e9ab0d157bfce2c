// Groups through the module in Node: alice, bob and carol on two devices each, changes made
// under epoch claims (a desk stands in for the server: the first holder of an epoch wins),
// removal, leaving, renaming and revoking a device; the title and size rules.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { loadCore, type ChatEvent, type SendResult, type VeltClient } from "../index";
import { MailboxSwitch, hex } from "./mailbox-switch";

const wasmBytes = readFileSync(new URL("../velt_wasm_test.wasm", import.meta.url));
const types = (events: ChatEvent[] | undefined) => (events ?? []).map((e) => e.type);

async function group3() {
  const core = await loadCore(new Uint8Array(wasmBytes));
  const net = new MailboxSwitch(core, true);
  for (const user of ["alice", "bob", "carol"]) net.deviceOf(net.account(user, `${user[0]}1`), `${user[0]}2`);
  const a1 = net.get("a1");
  const member = (u: string) => ({ account: net.directory(u), packages: net.claimAll(u) });
  const created = a1.client.createGroup(" Team \t trip\n", [member("bob"), member("carol")], net.directory("alice"), net.claimAll("alice", a1));
  const id = created.chatId!;
  net.post(created);
  net.settle();
  for (const d of ["b1", "c1"]) net.post(net.get(d).client.accept(id));
  net.settle();
  const granted = new Map<string, string>();
  const underClaim = (device: string, change: (c: VeltClient) => SendResult) => {
    const c = net.get(device).client;
    const claim = c.epochClaim(id);
    const key = `${hex(claim.group)}/${claim.epoch}`;
    if (granted.has(key) && granted.get(key) !== hex(claim.holder)) return false;
    granted.set(key, hex(claim.holder));
    net.post(change(c));
    return true;
  };
  return { net, id, member, underClaim };
}

describe("groups through the module", () => {
  it("adds under a claim, removes, leaves, renames and revokes a device everywhere", async () => {
    const { net, id, member, underClaim } = await group3();
    for (const d of ["a1", "a2", "b1", "b2", "c1", "c2"])
      expect(net.get(d).client.chats()).toEqual([{ id, accepted: true, contacts: expect.any(Array), group: { title: "Team trip", owner: "alice" } }]);

    net.account("dave", "d1");
    net.account("erin", "e1");
    const carolsEpoch = net.get("c1").client.epochClaim(id).epoch;
    expect(underClaim("b1", (c) => c.addMembers(id, [member("dave")]))).toBe(true);
    expect(underClaim("c1", (c) => c.addMembers(id, [member("erin")]))).toBe(false); // taken
    let events = net.settle();
    expect(events.get("a1")).toEqual([{ type: "members", chatId: id, by: "bob", added: ["dave"], removed: [] }]);
    expect(net.get("c1").client.epochClaim(id).epoch).toBe(carolsEpoch + 1);
    expect(underClaim("c1", (c) => c.addMembers(id, [member("erin")]))).toBe(true);
    net.settle();

    expect(underClaim("a1", (c) => c.removeMember(id, "dave"))).toBe(true);
    events = net.settle();
    expect(events.get("d1")).toEqual([{ type: "removed", chatId: id, by: "alice" }]);
    const after = net.get("b1").client.sendContent(id, { type: "message", id: "m1", text: "after", sentAt: 1, replyTo: null, attachment: null });
    const d1 = net.get("d1");
    expect(after.some((o) => hex(o.to) === hex(net.mailbox(d1)))).toBe(false);
    expect(() => d1.client.receive(after[0]!.payload)).toThrowError(new Error("unknown chat"));
    net.post(after);
    net.settle();

    net.post(net.get("b1").client.rename(id, "New  name"));
    expect(types(net.settle().get("a1"))).toEqual(["updated"]);
    expect(net.get("a1").client.chats()[0]!.group).toEqual({ title: "New name", owner: "alice" });

    const left = net.get("c1").client.leave(id);
    expect(left.revoke?.length).toBe(32);
    net.post(left.outgoing);
    events = net.settle();
    expect(events.get("b1")).toEqual([{ type: "left", chatId: id, username: "carol" }]);
    expect(net.get("c2").client.chats()).toEqual([]);
    expect(underClaim("a1", (c) => c.removeMember(id, "carol"))).toBe(true);
    expect(net.settle().get("b1")).toEqual([{ type: "members", chatId: id, by: "alice", added: [], removed: ["carol"] }]);

    const a2Key = net.get("a2").client.deviceKey;
    const a1 = net.get("a1").client;
    // This account's other devices in the chats: a2 for a1, b2 for b1; never the asking device.
    expect(a1.ownDevicesInChats().map(hex)).toEqual([hex(a2Key)]);
    expect(net.get("b1").client.ownDevicesInChats().map(hex)).toEqual([hex(net.get("b2").client.deviceKey)]);
    expect(a1.chatsWithDevice(a2Key)).toEqual([id]);
    expect(a1.chatsWithoutDevice(a1.deviceKey)).toEqual([id]);
    for (const chat of a1.chatsWithDevice(a2Key)) expect(underClaim("a1", (c) => c.removeDevice(chat, a2Key))).toBe(true);
    events = net.settle();
    expect(types(events.get("a2"))).toEqual(["removed"]);
    expect(types(events.get("b1"))).toEqual(["updated"]);
    expect(net.get("b1").client.chatsWithDevice(a2Key)).toEqual([]);
    expect(a1.ownDevicesInChats()).toEqual([]);
  });

  it("refuses bad titles, oneself, circles and one-to-one chats with the core's texts", async () => {
    const { net, id, member } = await group3();
    const a1 = net.get("a1").client;
    const me = net.directory("alice");
    const circle = a1.createCircle([member("bob")], me, []).chatId!;
    const direct = a1.startChat(net.directory("bob"), net.claimAll("bob"), me, []).chatId!;
    const cases: [string, () => unknown, string][] = [
      ["65 characters", () => a1.createGroup("t".repeat(65), [member("bob")], me, []), "invalid group title"],
      ["only spaces", () => a1.createGroup("   ", [member("bob")], me, []), "invalid group title"],
      ["removing oneself", () => a1.removeMember(id, "alice"), "invalid username"],
      ["renaming a circle", () => a1.rename(circle, "x"), "not a group chat"],
      ["leaving a one-to-one chat", () => a1.leave(direct), "not a group chat"],
      ["no members", () => a1.createGroup("x", [], me, []), "too many members"],
    ];
    const before = hex(a1.save());
    for (const [what, run, error] of cases) expect(run, what).toThrowError(new Error(error));
    expect(hex(a1.save())).toBe(before);
    expect(a1.addMembers(id, [member("bob")])).toEqual({ register: new Uint8Array(0), outgoing: [] });
    expect(a1.createGroup("t".repeat(64), [member("bob")], me, []).chatId).toMatch(/^[0-9a-f]{32}$/);
  });
});
