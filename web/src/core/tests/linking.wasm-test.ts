// Device linking through the module; the bundle is opened and made by Node's own X25519, HKDF
// and AES-256-GCM from its layout alone.
import {
  createCipheriv,
  createDecipheriv,
  createPrivateKey,
  createPublicKey,
  diffieHellman,
  generateKeyPairSync,
  hkdfSync,
  randomBytes,
  type KeyObject,
} from "node:crypto";
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { loadCore } from "../index";

const core = await loadCore(new Uint8Array(readFileSync(new URL("../velt_wasm_bg.wasm", import.meta.url))));
const utf8 = new TextEncoder();
const LABEL = utf8.encode("velt-link-v1");

const rawPublic = (k: KeyObject) => {
  const der = createPublicKey(k).export({ format: "der", type: "spki" });
  return new Uint8Array(der.subarray(der.length - 32));
};
const x25519Public = (raw: Uint8Array) =>
  createPublicKey({ key: Buffer.concat([Buffer.from("302a300506032b656e032100", "hex"), raw]), format: "der", type: "spki" });
const bundleKey = (shared: Uint8Array, eph: Uint8Array, link: Uint8Array) =>
  new Uint8Array(hkdfSync("sha256", shared, Buffer.concat([eph, link]), LABEL, 32));

function nodeOpen(linkPrivate: KeyObject, linkKey: Uint8Array, bundle: Uint8Array): Uint8Array {
  const eph = bundle.subarray(0, 32);
  const shared = diffieHellman({ privateKey: linkPrivate, publicKey: x25519Public(eph) });
  const d = createDecipheriv("aes-256-gcm", bundleKey(shared, eph, linkKey), bundle.subarray(32, 44));
  d.setAAD(LABEL);
  d.setAuthTag(bundle.subarray(bundle.length - 16));
  return new Uint8Array(Buffer.concat([d.update(bundle.subarray(44, bundle.length - 16)), d.final()]));
}

function nodeBundle(linkKey: Uint8Array, plaintext: Uint8Array): Uint8Array {
  const { privateKey } = generateKeyPairSync("x25519");
  const eph = rawPublic(privateKey);
  const shared = diffieHellman({ privateKey, publicKey: x25519Public(linkKey) });
  const nonce = randomBytes(12);
  const c = createCipheriv("aes-256-gcm", bundleKey(shared, eph, linkKey), nonce);
  c.setAAD(LABEL);
  return new Uint8Array(Buffer.concat([eph, nonce, c.update(plaintext), c.final(), c.getAuthTag()]));
}

const rootPublic = (secret: Uint8Array) => {
  const seed = hkdfSync("sha256", secret, new Uint8Array(0), utf8.encode("velt-root-v1"), 32);
  const pkcs8 = Buffer.concat([Buffer.from("302e020100300506032b657004220420", "hex"), Buffer.from(seed)]);
  return rawPublic(createPrivateKey({ key: pkcs8, format: "der", type: "pkcs8" }));
};

describe("device linking", () => {
  it("seals the recovery secret to the link key as Node reads it: 94 bytes for an empty payload", () => {
    const old = core.VeltClient.newDevice();
    const { rootKey } = old.initAccount("alice");
    const { privateKey } = generateKeyPairSync("x25519");
    const linkKey = rawPublic(privateKey);
    const approval = old.approve(new Uint8Array(32).fill(5), linkKey, new Uint8Array(0));
    expect(Object.keys(approval)).toEqual(["certificate", "bundle"]);
    expect(approval.certificate.length).toBe(64);
    expect(approval.bundle.length).toBe(94);
    const plain = nodeOpen(privateKey, linkKey, approval.bundle);
    expect(plain.length).toBe(34);
    expect([plain[0], plain[33]]).toEqual([0x20, 0x00]);
    expect(rootPublic(plain.subarray(1, 33))).toEqual(rootKey);

    const withPayload = old.approve(new Uint8Array(32), linkKey, utf8.encode("hello"));
    expect(nodeOpen(privateKey, linkKey, withPayload.bundle).subarray(33)).toEqual(utf8.encode("\x05hello"));
    expect(() => old.approve(new Uint8Array(32), linkKey.subarray(0, 31), new Uint8Array(0))).toThrowError(
      new Error("malformed data"),
    );
  });

  it("adopts from a bundle Node made; a failed adoption leaves the link pending", () => {
    const old = core.VeltClient.newDevice();
    const { rootKey } = old.initAccount("alice");
    const fresh = core.VeltClient.newDevice();
    expect(() => fresh.adopt("alice", new Uint8Array(64), new Uint8Array(94))).toThrowError(
      new Error("no device link in progress"),
    );
    const linkKey = fresh.startLink();
    expect(linkKey.length).toBe(32);
    expect(core.linkCode(fresh.deviceKey, linkKey)).toMatch(/^\d{3} \d{3}$/);

    // The approving side gives the certificate; Node seals the secret and a payload itself.
    const { certificate, bundle } = old.approve(fresh.deviceKey, linkKey, new Uint8Array(0));
    const { privateKey: wrongLink } = generateKeyPairSync("x25519");
    expect(() => nodeOpen(wrongLink, linkKey, bundle)).toThrow();
    const secret = (() => {
      const { privateKey } = generateKeyPairSync("x25519");
      const mine = rawPublic(privateKey);
      return nodeOpen(privateKey, mine, old.approve(fresh.deviceKey, mine, new Uint8Array(0)).bundle).subarray(1, 33);
    })();
    const payload = utf8.encode("payload");
    const made = nodeBundle(linkKey, new Uint8Array([0x20, ...secret, payload.length, ...payload]));

    const failures: [Uint8Array, Uint8Array, string][] = [
      [certificate, made.subarray(0, 43), "malformed data"],
      [certificate, nodeBundle(rawPublic(wrongLink), new Uint8Array([0x20, ...secret, 0])), "malformed data"],
      [new Uint8Array(64), made, "key does not match the directory entry"],
    ];
    for (const [cert, b, error] of failures) {
      expect(() => fresh.adopt("alice", cert, b)).toThrowError(new Error(error));
      expect(fresh.isActive).toBe(false);
    }
    expect(fresh.adopt("alice", certificate, made)).toEqual(payload);
    expect(fresh.isActive).toBe(true);
    expect(fresh.fingerprint).toBe(Buffer.from(rootKey).toString("hex"));
    expect(() => fresh.adopt("alice", certificate, made)).toThrowError(new Error("no device link in progress"));
  });
});
