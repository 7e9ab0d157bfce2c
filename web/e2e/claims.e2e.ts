// Epoch claims over the wire against the real reference server: two members of one group
// race for the group's current epoch on their own connections; exactly one is granted, the
// other hears "taken". The winner commits; the loser, once it has read the commit, claims the
// next epoch and is granted it. The group itself is built in-process (mailbox switch, test
// build of the module); only the claims travel.
import { afterEach, describe, expect, it } from "vitest";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { loadCore, type Core, type EpochClaim } from "../src/core";
import { RequestError, type Connection } from "../src/net/connection";
import { MailboxSwitch } from "../src/core/tests/mailbox-switch";
import { startServer, type RunningServer } from "./harness";
import { nodeConnection } from "./node-peer";

const wasm = readFileSync(resolve(import.meta.dirname, "../src/core/velt_wasm_test.wasm"));
const running: RunningServer[] = [];
const connections: Connection[] = [];

afterEach(async () => {
  for (const c of connections.splice(0)) c.close();
  for (const s of running.splice(0)) await s.stop();
});

function connect(core: Core, s: RunningServer) {
  const c = nodeConnection(core, s, null);
  connections.push(c);
  return c;
}

const frames = (core: Core) => core as unknown as Record<string, (...a: unknown[]) => Uint8Array>;
const claimOver = (core: Core, c: Connection, claim: EpochClaim) =>
  c.request((id) => frames(core).frameClaimEpoch!(id, claim.group, claim.epoch, claim.holder)).then(
    () => "granted",
    (e: unknown) => (e instanceof RequestError ? e.kind : String(e)),
  );

describe("epoch claims against the reference server", () => {
  it("grants a raced epoch to exactly one member, and the next epoch to the other", async () => {
    const core = await loadCore(new Uint8Array(wasm));
    const server = await startServer();
    running.push(server);
    const net = new MailboxSwitch(core);
    const a1 = net.account("alice", "a1");
    net.account("bob", "b1");
    net.account("carol", "c1");
    net.account("dave", "d1");
    const created = a1.client.createGroup("race", ["bob", "carol"].map((u) => ({ account: net.directory(u), packages: net.claimAll(u) })), net.directory("alice"), []);
    const id = created.chatId!;
    net.post(created);
    net.settle();
    for (const d of ["b1", "c1"]) net.post(net.get(d).client.accept(id));
    net.settle();

    const [b1, c1] = [net.get("b1"), net.get("c1")];
    const bobsClaim = b1.client.epochClaim(id);
    const carolsClaim = c1.client.epochClaim(id);
    expect(bobsClaim.epoch).toBe(carolsClaim.epoch);
    expect(bobsClaim.group).toEqual(carolsClaim.group);
    expect(bobsClaim.holder).not.toEqual(carolsClaim.holder);

    const [bc, cc] = [connect(core, server), connect(core, server)];
    await Promise.all([bc.ready, cc.ready]);
    const results = await Promise.all([claimOver(core, bc, bobsClaim), claimOver(core, cc, carolsClaim)]);
    expect([...results].sort()).toEqual(["granted", "taken"]);
    const [winner, loser] = results[0] === "granted" ? [b1, c1] : [c1, b1];

    net.post(winner.client.addMembers(id, [{ account: net.directory("dave"), packages: net.claimAll("dave") }]));
    const events = net.settle();
    expect(events.get(loser.name)?.map((e) => e.type)).toContain("members");
    const next = loser.client.epochClaim(id);
    expect(next.epoch).toBe(bobsClaim.epoch + 1);
    expect(await claimOver(core, loser === b1 ? bc : cc, next)).toBe("granted");
  });
});
