// Our group engine (the test build of the module) against ts-mls, an independent MLS
// implementation: groups made by either side, Welcomes, padded application messages, commits
// with paths, adds and removes, with every epoch's exporter secrets compared.
import { createCommit, createProposal, encodeMlsMessage } from "ts-mls";
import { beforeAll, describe, expect, it } from "vitest";
import { TestCore, TsMember, VeltMember, addProposal, keyPackageOf, removeProposal } from "./mls-peers";

const utf8 = new TextEncoder();
const text = (s: string) => utf8.encode(s);
const hex = (b: Uint8Array) => Buffer.from(b).toString("hex");

let core: TestCore;
beforeAll(async () => {
  core = await TestCore.load();
});

/** Every member is in `epoch` and derives the same exporter secret and epoch authenticator. */
async function expectAgreement(ours: VeltMember[], theirs: TsMember[], epoch: number) {
  const context = text(`epoch ${epoch}`);
  const secrets = new Set<string>();
  const authenticators = new Set<string>();
  for (const m of ours) {
    const s = m.state();
    expect(s.epoch).toBe(epoch);
    secrets.add(hex(m.exporter("velt interop", context, 32)));
    authenticators.add(hex(s.epochAuthenticator));
  }
  for (const m of theirs) {
    expect(m.epoch).toBe(epoch);
    secrets.add(hex(await m.exporter("velt interop", context, 32)));
    authenticators.add(hex(m.group.keySchedule.epochAuthenticator));
  }
  expect(secrets.size).toBe(1);
  expect(authenticators.size).toBe(1);
}

async function expectDelivered(from: VeltMember | TsMember, to: (VeltMember | TsMember)[], body: string) {
  const message = from instanceof VeltMember ? from.protect(text(body)) : await from.protect(text(body));
  const sender = from instanceof VeltMember ? from.state().ownLeaf : from.ownLeaf;
  for (const m of to) {
    if (m instanceof VeltMember) {
      expect(m.process(message)).toEqual({ kind: "application", sender, removed: false, data: text(body) });
    } else {
      expect(await m.process(message)).toEqual(text(body));
    }
  }
}

/** We commit adding a new ts-mls member: the ts-mls members follow, the new one joins. */
async function weAdd(committer: VeltMember, name: string, others: TsMember[], path = true): Promise<TsMember> {
  const joiner = await TsMember.create(name);
  const added = committer.commit({ adds: [joiner.keyPackageMessage()], path });
  for (const m of others) expect(await m.process(added.commit)).toBeUndefined();
  await joiner.join(added.welcome!);
  return joiner;
}

describe("ts-mls joins a group we create", () => {
  it("exchanges messages and follows adds, removes and path updates from both sides", async () => {
    const alice = VeltMember.create(core, "alice");
    alice.createGroup(text("interop group one"));
    const bob = await TsMember.create("bob");

    const added = alice.commit({ adds: [bob.keyPackageMessage()] });
    expect(added.welcome).toBeDefined();
    await bob.join(added.welcome!); // the ratchet tree comes from our Welcome's extension
    expect(bob.ownLeaf).toBe(1);
    await expectAgreement([alice], [bob], 1);

    await expectDelivered(alice, [bob], "hello bob");
    await expectDelivered(bob, [alice], "hello alice");

    // ts-mls commits nothing but a fresh path.
    const update = await bob.commit();
    expect(alice.process(update.commit)).toMatchObject({ kind: "commit", sender: 1, removed: false });
    await expectAgreement([alice], [bob], 2);

    // We add a third member; one ts-mls member processes the commit, another joins.
    const carol = await weAdd(alice, "carol", [bob]);
    await expectAgreement([alice], [bob, carol], 3);
    await expectDelivered(carol, [alice, bob], "hello from carol");

    // ts-mls removes carol and adds dave in one commit with a path.
    const dave = await TsMember.create("dave");
    const swap = await bob.commit([removeProposal(carol.ownLeaf), addProposal(dave)]);
    expect(alice.process(swap.commit)).toMatchObject({ kind: "commit", sender: 1, removed: false });
    await dave.join(swap.welcome!);
    await expectAgreement([alice], [bob, dave], 4);
    await expectDelivered(alice, [bob, dave], "welcome dave");
    await expectDelivered(dave, [alice, bob], "thanks");

    // Our own commit with a path, processed by both ts-mls members.
    const ours = alice.commit({});
    expect(await bob.process(ours.commit)).toBeUndefined();
    expect(await dave.process(ours.commit)).toBeUndefined();
    await expectAgreement([alice], [bob, dave], 5);
    // The server relays it to us as well: recognised as ours, nothing changes.
    expect(alice.process(ours.commit)).toMatchObject({ kind: "ownCommit", sender: 0 });
    await expectAgreement([alice], [bob, dave], 5);
  });

  it("pads application messages on both sides so short texts are indistinguishable by length", async () => {
    const alice = VeltMember.create(core, "alice");
    alice.createGroup(text("padding"));
    const bob = await TsMember.create("bob");
    await bob.join(alice.commit({ adds: [bob.keyPackageMessage()] }).welcome!);

    const ourShort = alice.protect(text("a"));
    const ourLonger = alice.protect(new Uint8Array(150).fill(0x61));
    expect(ourShort.length).toBe(ourLonger.length);
    // Both still decrypt at ts-mls, padding stripped.
    expect(await bob.process(ourShort)).toEqual(text("a"));
    expect((await bob.process(ourLonger))!.length).toBe(150);

    const theirShort = await bob.protect(text("b"));
    const theirLonger = await bob.protect(new Uint8Array(150).fill(0x62));
    expect(theirShort.length).toBe(theirLonger.length);
    expect(alice.process(theirShort).data).toEqual(text("b"));
    expect(alice.process(theirLonger).data!.length).toBe(150);
  });

  it("refuses a tampered ts-mls message and a replay, changing nothing", async () => {
    const alice = VeltMember.create(core, "alice");
    alice.createGroup(text("tamper"));
    const bob = await TsMember.create("bob");
    await bob.join(alice.commit({ adds: [bob.keyPackageMessage()] }).welcome!);

    const commit = (await bob.commit()).commit;
    const before = alice.state();
    const tampered = commit.slice();
    tampered[tampered.length - 3] ^= 0x01;
    expect(() => alice.process(tampered)).toThrow(/./);
    expect(alice.state()).toEqual(before);

    // The genuine commit still applies; a second copy of it is refused.
    alice.process(commit);
    await expectAgreement([alice], [bob], 2);
    expect(() => alice.process(commit)).toThrow(/./);
    expect(alice.state().epoch).toBe(2);

    const message = await bob.protect(text("once"));
    expect(alice.process(message).data).toEqual(text("once"));
    expect(() => alice.process(message)).toThrow(/./);
  });
});

describe("ts-mls messages that arrive late, by reference or after a restart", () => {
  it("takes them out of order, from the past epoch, after a dropped ts-mls proposal and a saved state", async () => {
    const alice = VeltMember.create(core, "alice");
    alice.createGroup(text("interop group three"));
    const bob = await TsMember.create("bob");
    const carol = await TsMember.create("carol");
    const added = alice.commit({ adds: [bob.keyPackageMessage(), carol.keyPackageMessage()] });
    await bob.join(added.welcome!);
    await carol.join(added.welcome!);
    await expectAgreement([alice], [bob, carol], 1);

    // Three messages from one sender, delivered last first.
    const sent: Uint8Array[] = [];
    for (const body of ["one", "two", "three"]) sent.push(await bob.protect(text(body)));
    expect([2, 0, 1].map((i) => alice.process(sent[i]!).data)).toEqual([text("three"), text("one"), text("two")]);

    // Carol writes in epoch 1; bob proposes her removal on its own. We drop standalone
    // proposals, so his commit by reference is refused and nothing changes; his commit of
    // the same removal by value is followed.
    const late = await carol.protect(text("written before my removal"));
    const proposal = await createProposal(bob.group, false, removeProposal(carol.ownLeaf), bob.cs);
    bob.state = proposal.newState;
    expect(alice.process(encodeMlsMessage(proposal.message))).toMatchObject({ kind: "proposal", sender: bob.ownLeaf });
    const byReference = await createCommit({ state: bob.group, cipherSuite: bob.cs }, { ratchetTreeExtension: true });
    const before = alice.save();
    expect(() => alice.process(encodeMlsMessage(byReference.commit))).toThrow(/unknown proposal reference/);
    expect(alice.save()).toEqual(before);
    bob.state = { ...bob.group, unappliedProposals: {} };
    const commit = await bob.commit([removeProposal(carol.ownLeaf)]);
    expect(alice.process(commit.commit)).toMatchObject({ kind: "commit", sender: bob.ownLeaf, removed: false });
    await expectAgreement([alice], [bob], 2);
    // Her message still opens with epoch 1's keys, which we keep for a few epochs.
    expect(alice.process(late)).toMatchObject({ kind: "application", sender: 2, data: text("written before my removal") });

    // A restart between two epochs: the restored group goes on with ts-mls.
    alice.restore(alice.save());
    await expectAgreement([alice], [bob], 2);
    await expectDelivered(bob, [alice], "after the restart");
    expect(await bob.process(alice.commit({}).commit)).toBeUndefined();
    await expectAgreement([alice], [bob], 3);
  });
});

describe("we join a group ts-mls creates", () => {
  it("joins from its Welcome, commits adds and paths it accepts, and sees our own removal", async () => {
    const bob = await TsMember.create("bob");
    await bob.createGroup(text("interop group two"));
    const alice = VeltMember.create(core, "alice");

    const added = await bob.commit([{ proposalType: "add", add: { keyPackage: keyPackageOf(alice.keyPackage()) } }]);
    alice.join(added.welcome!);
    expect(alice.state().ownLeaf).toBe(1);
    await expectAgreement([alice], [bob], 1);
    await expectDelivered(alice, [bob], "hi bob");
    await expectDelivered(bob, [alice], "hi alice");

    // Our path update, then our add of a ts-mls member without a path: its Welcome carries no
    // path secret and the commit no UpdatePath.
    expect(await bob.process(alice.commit({}).commit)).toBeUndefined();
    await expectAgreement([alice], [bob], 2);
    const carol = await weAdd(alice, "carol", [bob], false);
    await expectAgreement([alice], [bob, carol], 3);
    await expectDelivered(bob, [alice, carol], "three of us");

    // ts-mls removes us: we follow the commit and learn that we are out.
    const removal = await bob.commit([removeProposal(1)]);
    expect(alice.process(removal.commit)).toMatchObject({ kind: "commit", sender: 0, removed: true });
    expect(await carol.process(removal.commit)).toBeUndefined();
    await expectAgreement([], [bob, carol], 4);
  });
});
