// The messaging engine through the module in Node (tools/bench.d/messaging.sh, beside the
// native figures): one text message sent by alice's first device and received by bob's first
// device in a chat of two accounts with two devices each, the safety number of a 50-account
// group, the commit (and Welcome) creating a group with 49 invited accounts, and the commit
// removing an account of three devices from a 50-account group. Uses the test build of the
// module for the second devices.
import { readFileSync } from "node:fs";
import { bench, describe } from "vitest";
import { loadCore } from "../index";
import { MailboxSwitch, hex } from "../tests/mailbox-switch";

const core = await loadCore(new Uint8Array(readFileSync(new URL("../velt_wasm_test.wasm", import.meta.url))));

const net = new MailboxSwitch(core);
const a1 = net.account("alice", "a1");
net.deviceOf(a1, "a2");
const b1 = net.account("bob", "b1");
net.deviceOf(b1, "b2");
const started = a1.client.startChat(net.directory("bob"), net.claimAll("bob"), net.directory("alice"), net.claimAll("alice", a1));
net.post(started);
net.settle();
net.post(b1.client.accept(started.chatId!));
net.settle();
const bobBox = hex(net.mailbox(b1));

const big = new MailboxSwitch(core);
const owner = big.account("owner", "o");
const members = Array.from({ length: 49 }, (_, i) => {
  const d = big.account(`user${i}`, `user${i}`);
  return { account: big.directory(`user${i}`), packages: [big.claim(d)] };
});
const fifty = owner.client.createGroup("fifty", members, big.directory("owner"), []).chatId!;

// The removal runs on fresh copies of a client whose 50-account group holds user0 on three
// devices; the copies are made before the timed part.
const third = new MailboxSwitch(core);
const remover = third.account("owner", "o");
const thirdMembers = Array.from({ length: 49 }, (_, i) => {
  const d = third.account(`user${i}`, `user${i}`);
  if (i === 0) for (const k of [0, 1]) third.deviceOf(d, `user0x${k}`);
  return { account: third.directory(`user${i}`), packages: third.claimAll(`user${i}`) };
});
const removalChat = remover.client.createGroup("fifty", thirdMembers, third.directory("owner"), []).chatId!;
const removalState = remover.client.save();
const REMOVALS = 20;
const copies = Array.from({ length: REMOVALS }, () => core.VeltClient.load(removalState));

// The adding commit on a client that holds no other group, as natively.
const adderNet = new MailboxSwitch(core);
const adder = adderNet.account("adder", "ad");
const adderRecord = adderNet.directory("adder");
const oneDevice = thirdMembers.map((m, i) => (i === 0 ? { ...m, packages: m.packages.slice(0, 1) } : m));

describe("messaging through the module", () => {
  bench("text sent and received, 2 accounts, 4 devices", () => {
    for (const o of a1.client.sendText(started.chatId!, "a short text message", 1))
      if (hex(o.to) === bobBox) b1.client.receive(o.payload);
  });
  bench("safetyNumber, 50 accounts", () => void owner.client.safetyNumber(fifty));
  bench("commit adding 49 accounts, with its Welcome", () => {
    const r = adder.client.createGroup("forty-nine", oneDevice, adderRecord, []);
    adder.client.forget(r.chatId!);
  });
  bench(
    "commit removing an account of 3 devices, 50 accounts",
    () => void (copies.pop() ?? core.VeltClient.load(removalState)).removeMember(removalChat, "user0"),
    { iterations: REMOVALS, time: 0, warmupIterations: 0, warmupTime: 0 },
  );
});
