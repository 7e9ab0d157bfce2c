// Two kinds of MLS member for the interop tests and benchmarks: ours, driven through the
// test build of the core module (velt_wasm_test.wasm, the mlstest_* exports), and ts-mls, an
// independent implementation running in the same Node process. Both speak the same
// MLSMessage bytes, so a scenario can pass messages between them unchanged.
import { readFileSync } from "node:fs";
import {
  createApplicationMessage,
  createCommit,
  createGroup,
  decodeMlsMessage,
  defaultCapabilities,
  defaultLifetime,
  emptyPskIndex,
  encodeMlsMessage,
  generateKeyPackage,
  getCiphersuiteFromName,
  getCiphersuiteImpl,
  joinGroup,
  mlsExporter,
  processPrivateMessage,
  type CiphersuiteImpl,
  type ClientState,
  type KeyPackage,
  type MLSMessage,
  type PrivateKeyPackage,
  type Proposal,
} from "ts-mls";
import { loadCore } from "../index";

export const SUITE = "MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519";
const utf8 = new TextEncoder();

/** The test build of the module, loaded as the application loads the product one. */
export class TestCore {
  private constructor(private readonly functions: Record<string, (...args: unknown[]) => unknown>) {}

  static async load(path = new URL("../velt_wasm_test.wasm", import.meta.url)): Promise<TestCore> {
    let bytes: Uint8Array;
    try {
      bytes = readFileSync(path);
    } catch {
      throw new Error(`${path.pathname} is missing: build it with tools/build-wasm-test.sh`);
    }
    return new TestCore((await loadCore(new Uint8Array(bytes))) as unknown as Record<string, (...args: unknown[]) => unknown>);
  }

  call(name: string, ...args: unknown[]): unknown {
    const fn = this.functions[name];
    if (typeof fn !== "function") throw new Error(`the test module has no function ${name}`);
    return fn(...args);
  }
}

export interface Processed {
  kind: "application" | "proposal" | "commit" | "ownCommit";
  sender: number | null;
  removed: boolean;
  data?: Uint8Array;
}

export interface MemberState {
  epoch: number;
  ownLeaf: number;
  epochAuthenticator: Uint8Array;
  groupId: Uint8Array;
}

/** One of our members (a device with its key store and at most one group). */
export class VeltMember {
  private constructor(
    private readonly core: TestCore,
    readonly id: number,
  ) {}

  static create(core: TestCore, identity: string): VeltMember {
    return new VeltMember(core, core.call("mlstest_newMember", identity) as number);
  }
  clone(): VeltMember {
    return new VeltMember(this.core, this.core.call("mlstest_clone", this.id) as number);
  }
  free(): void {
    this.core.call("mlstest_free", this.id);
  }
  keyPackage(): Uint8Array {
    return this.core.call("mlstest_keyPackage", this.id) as Uint8Array;
  }
  createGroup(groupId: Uint8Array): void {
    this.core.call("mlstest_createGroup", this.id, groupId);
  }
  join(welcome: Uint8Array): void {
    this.core.call("mlstest_join", this.id, welcome);
  }
  commit(spec: { adds?: Uint8Array[]; removes?: number[]; path?: boolean; merge?: boolean }): {
    commit: Uint8Array;
    welcome?: Uint8Array;
  } {
    return this.core.call("mlstest_commit", this.id, spec) as { commit: Uint8Array; welcome?: Uint8Array };
  }
  process(message: Uint8Array): Processed {
    return this.core.call("mlstest_process", this.id, message) as Processed;
  }
  protect(data: Uint8Array): Uint8Array {
    return this.core.call("mlstest_protect", this.id, data) as Uint8Array;
  }
  exporter(label: string, context: Uint8Array, length: number): Uint8Array {
    return this.core.call("mlstest_exporter", this.id, label, context, length) as Uint8Array;
  }
  save(): Uint8Array {
    return this.core.call("mlstest_save", this.id) as Uint8Array;
  }
  restore(saved: Uint8Array): void {
    this.core.call("mlstest_restore", this.id, saved);
  }
  state(): MemberState {
    return this.core.call("mlstest_state", this.id) as MemberState;
  }
}

let suite: Promise<CiphersuiteImpl> | undefined;
export const tsSuite = () => (suite ??= getCiphersuiteImpl(getCiphersuiteFromName(SUITE)));

function decode(bytes: Uint8Array): MLSMessage {
  const decoded = decodeMlsMessage(bytes, 0);
  if (!decoded) throw new Error("ts-mls could not decode the message");
  return decoded[0];
}

/** A ts-mls member: its key package and, once in a group, its (immutable) state. */
export class TsMember {
  state?: ClientState;

  private constructor(
    readonly cs: CiphersuiteImpl,
    readonly keyPackage: KeyPackage,
    readonly privateKeys: PrivateKeyPackage,
  ) {}

  static async create(identity: string): Promise<TsMember> {
    const cs = await tsSuite();
    const kp = await generateKeyPackage(
      { credentialType: "basic", identity: utf8.encode(identity) },
      defaultCapabilities(),
      defaultLifetime,
      [],
      cs,
    );
    return new TsMember(cs, kp.publicPackage, kp.privatePackage);
  }

  get group(): ClientState {
    if (!this.state) throw new Error("this ts-mls member is in no group");
    return this.state;
  }

  keyPackageMessage(): Uint8Array {
    return encodeMlsMessage({ keyPackage: this.keyPackage, wireformat: "mls_key_package", version: "mls10" });
  }

  async createGroup(groupId: Uint8Array): Promise<void> {
    this.state = await createGroup(groupId, this.keyPackage, this.privateKeys, [], this.cs);
  }

  async join(welcome: Uint8Array): Promise<void> {
    const m = decode(welcome);
    if (m.wireformat !== "mls_welcome") throw new Error(`expected a Welcome, got ${m.wireformat}`);
    this.state = await joinGroup(m.welcome, this.keyPackage, this.privateKeys, emptyPskIndex, this.cs);
  }

  /** A commit of `proposals`, with a path, the ratchet tree in its Welcome; applied at once. */
  async commit(proposals: Proposal[] = []): Promise<{ commit: Uint8Array; welcome?: Uint8Array }> {
    const r = await createCommit(
      { state: this.group, cipherSuite: this.cs },
      { extraProposals: proposals, ratchetTreeExtension: true },
    );
    this.state = r.newState;
    return {
      commit: encodeMlsMessage(r.commit),
      welcome: r.welcome && encodeMlsMessage({ welcome: r.welcome, wireformat: "mls_welcome", version: "mls10" }),
    };
  }

  async protect(data: Uint8Array): Promise<Uint8Array> {
    const r = await createApplicationMessage(this.group, data, this.cs);
    this.state = r.newState;
    return encodeMlsMessage({ privateMessage: r.privateMessage, wireformat: "mls_private_message", version: "mls10" });
  }

  /** Processes a PrivateMessage; returns the application data, or undefined for a handshake. */
  async process(message: Uint8Array): Promise<Uint8Array | undefined> {
    const m = decode(message);
    if (m.wireformat !== "mls_private_message") throw new Error(`expected a PrivateMessage, got ${m.wireformat}`);
    const r = await processPrivateMessage(this.group, m.privateMessage, emptyPskIndex, this.cs);
    this.state = r.newState;
    return r.kind === "applicationMessage" ? r.message : undefined;
  }

  exporter(label: string, context: Uint8Array, length: number): Promise<Uint8Array> {
    return mlsExporter(this.group.keySchedule.exporterSecret, label, context, length, this.cs);
  }

  get epoch(): number {
    return Number(this.group.groupContext.epoch);
  }
  get ownLeaf(): number {
    return this.group.privatePath.leafIndex;
  }
}

export const removeProposal = (leaf: number): Proposal => ({ proposalType: "remove", remove: { removed: leaf } });
export const addProposal = (m: TsMember): Proposal => ({ proposalType: "add", add: { keyPackage: m.keyPackage } });

/** The KeyPackage inside a KeyPackage MLSMessage, as ts-mls reads it. */
export function keyPackageOf(message: Uint8Array): KeyPackage {
  const m = decode(message);
  if (m.wireformat !== "mls_key_package") throw new Error(`expected a KeyPackage, got ${m.wireformat}`);
  return m.keyPackage;
}
