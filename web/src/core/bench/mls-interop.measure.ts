// The group engine at 50 members, our wasm build (the test module's raw exports) beside
// ts-mls in the same Node process: 49 key packages, the commit adding 49 members, joining from
// its Welcome, a commit with a path and its processing, and 100 application messages sent
// and received. Both sides do the same work; setup (fresh groups, copies of a member) happens
// outside the timed part. Run by tools/bench.d/mls-interop.sh through its own vitest config
// (vitest.mls-bench.config.ts), never by the test suites: it measures and asserts nothing.
// With MLS_BENCH_OUT set, the figures are also written there as JSON.
import { writeFileSync } from "node:fs";
import { setFlagsFromString } from "node:v8";
import { test } from "vitest";
import {
  createCommit,
  createGroup,
  createApplicationMessage,
  decodeMlsMessage,
  defaultCapabilities,
  defaultLifetime,
  emptyPskIndex,
  encodeMlsMessage,
  generateKeyPackage,
  joinGroup,
  processPrivateMessage,
  type ClientState,
  type PrivateMessage,
  type Welcome,
} from "ts-mls";
import { TestCore, TsMember, VeltMember, addProposal, tsSuite } from "../tests/mls-peers";

const JOINERS = 49;
const utf8 = new TextEncoder();
const text200 = new Uint8Array(200).fill(0x78);
// The module compiled by the optimising tier from the start: on a busy machine the baseline
// code can otherwise run for a good part of the measurement while that compile waits.
setFlagsFromString("--no-liftoff");
const core = await TestCore.load();
const cs = await tsSuite();


// --- our side
const veltJoiners = Array.from({ length: JOINERS }, (_, i) => VeltMember.create(core, `member ${i}`));
const veltKeyPackages = veltJoiners.map((m) => m.keyPackage());
const veltCreator = VeltMember.create(core, "creator");
veltCreator.createGroup(utf8.encode("bench group"));
const veltWelcome = veltCreator.commit({ adds: veltKeyPackages }).welcome!;
const veltJoinerTemplate = veltJoiners[JOINERS - 1]!.clone(); // still holds its key package
const veltMember = veltJoiners[JOINERS - 1]!;
veltMember.join(veltWelcome);
const veltPathCommit = (() => {
  const c = veltCreator.clone();
  const out = c.commit({}).commit;
  c.free();
  return out;
})();

// --- ts-mls
const tsJoiners = await Promise.all(Array.from({ length: JOINERS }, (_, i) => TsMember.create(`member ${i}`)));
const tsAdds = tsJoiners.map(addProposal);
const tsCreator = await TsMember.create("creator");
const tsFresh = () => createGroup(utf8.encode("bench group"), tsCreator.keyPackage, tsCreator.privateKeys, [], cs);
const tsAdded = await createCommit({ state: await tsFresh(), cipherSuite: cs }, { extraProposals: tsAdds, ratchetTreeExtension: true });
const tsWelcome: Welcome = tsAdded.welcome!;
const tsLast = tsJoiners[JOINERS - 1]!;
const tsMemberState = await joinGroup(tsWelcome, tsLast.keyPackage, tsLast.privateKeys, emptyPskIndex, cs);
const tsPathCommit = (await createCommit({ state: tsAdded.newState, cipherSuite: cs })).commit;
if (tsPathCommit.wireformat !== "mls_private_message") throw new Error("expected a PrivateMessage commit");
const tsPathMessage: PrivateMessage = tsPathCommit.privateMessage;

const tsWelcomeBytes = encodeMlsMessage({ welcome: tsWelcome, wireformat: "mls_welcome", version: "mls10" });

// Processor time of this process in ms (ts-mls's WebCrypto work on Node's thread pool
// included): on a machine shared with other work, wall time would count the waits for a core.
const cpuMs = () => {
  const u = process.cpuUsage();
  return (u.user + u.system) / 1000;
};

// Median of `runs` timed calls of `run`, each on what a fresh `setup` returns (untimed), after
// one untimed warm-up.
async function median<T>(runs: number, setup: () => T | Promise<T>, run: (s: T) => unknown, done?: (s: T) => void) {
  const times: number[] = [];
  for (let i = 0; i <= runs; i++) {
    const s = await setup();
    const start = cpuMs();
    await run(s);
    const elapsed = cpuMs() - start;
    done?.(s);
    if (i > 0) times.push(elapsed);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)]!;
}

const RUNS = Number(process.env.MLS_BENCH_RUNS ?? 9);
const none = () => undefined;
const freeMember = (m: VeltMember) => m.free();

const cases: { name: string; velt: () => Promise<number>; ts: () => Promise<number> }[] = [
  {
    name: "49 key packages",
    velt: () => median(RUNS, () => VeltMember.create(core, "member"), (m) => {
      for (let i = 0; i < JOINERS; i++) m.keyPackage();
    }, freeMember),
    ts: () => median(RUNS, none, async () => {
      for (let i = 0; i < JOINERS; i++) {
        await generateKeyPackage({ credentialType: "basic", identity: utf8.encode("member") }, defaultCapabilities(), defaultLifetime, [], cs);
      }
    }),
  },
  {
    name: "commit adding 49 (group of 50)",
    velt: () => median(RUNS, () => {
      const m = VeltMember.create(core, "creator");
      m.createGroup(utf8.encode("bench group"));
      return m;
    }, (m) => m.commit({ adds: veltKeyPackages, merge: false }), freeMember),
    ts: () => median(RUNS, tsFresh, (s) =>
      createCommit({ state: s, cipherSuite: cs }, { extraProposals: tsAdds, ratchetTreeExtension: true })),
  },
  {
    name: "join from that Welcome",
    velt: () => median(RUNS, () => veltJoinerTemplate.clone(), (m) => m.join(veltWelcome), freeMember),
    ts: () => median(RUNS, none, () => joinGroup(tsWelcome, tsLast.keyPackage, tsLast.privateKeys, emptyPskIndex, cs)),
  },
  {
    name: "commit with a path (50 members)",
    velt: () => median(RUNS, () => veltCreator.clone(), (m) => m.commit({ merge: false }), freeMember),
    ts: () => median(RUNS, none, () => createCommit({ state: tsAdded.newState, cipherSuite: cs })),
  },
  {
    name: "process that commit (50 members)",
    velt: () => median(RUNS, () => veltMember.clone(), (m) => m.process(veltPathCommit), freeMember),
    ts: () => median(RUNS, none, () => processPrivateMessage(tsMemberState, tsPathMessage, emptyPskIndex, cs)),
  },
  {
    name: "100 application messages",
    velt: () => median(RUNS, none, () => {
      for (let i = 0; i < 100; i++) veltMember.process(veltCreator.protect(text200));
    }),
    ts: () => {
      let sender = tsAdded.newState;
      let receiver: ClientState = tsMemberState;
      return median(RUNS, none, async () => {
        for (let i = 0; i < 100; i++) {
          const sent = await createApplicationMessage(sender, text200, cs);
          sender = sent.newState;
          const bytes = encodeMlsMessage({ privateMessage: sent.privateMessage, wireformat: "mls_private_message", version: "mls10" });
          const wire = decodeMlsMessage(bytes, 0)![0];
          if (wire.wireformat !== "mls_private_message") throw new Error("expected a PrivateMessage");
          receiver = (await processPrivateMessage(receiver, wire.privateMessage, emptyPskIndex, cs)).newState;
        }
      });
    },
  },
];

test("group engine at 50 members: velt wasm and ts-mls", async () => {
  const rows: { name: string; wasmMs: number; tsMs: number }[] = [];
  for (const c of cases) rows.push({ name: c.name, wasmMs: await c.velt(), tsMs: await c.ts() });
  const pad = (s: string, n: number) => s.padEnd(n);
  const lines = [
    `median of ${RUNS} runs (processor time), Node ${process.version}`,
    `${pad("operation", 34)}${pad("velt wasm ms", 14)}${pad("ts-mls ms", 12)}ts-mls / wasm`,
    ...rows.map((r) => `${pad(r.name, 34)}${pad(r.wasmMs.toFixed(2), 14)}${pad(r.tsMs.toFixed(2), 12)}${(r.tsMs / r.wasmMs).toFixed(1)}x`),
    `Welcome for 49 new members: velt ${veltWelcome.length} bytes, ts-mls ${tsWelcomeBytes.length} bytes`,
  ];
  console.log(lines.join("\n"));
  if (process.env.MLS_BENCH_OUT) {
    writeFileSync(process.env.MLS_BENCH_OUT, JSON.stringify({ rows, welcomeBytes: veltWelcome.length }));
  }
}, 600_000);
