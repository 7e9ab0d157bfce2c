// The recovery key, recover and the backup through the module, checked against a decoder
// written here and Node's own HKDF, Ed25519 and AES-256-GCM.
import { createDecipheriv, createPrivateKey, createPublicKey, hkdfSync } from "node:crypto";
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { loadCore } from "../index";

const core = await loadCore(new Uint8Array(readFileSync(new URL("../velt_wasm_bg.wasm", import.meta.url))));
const utf8 = new TextEncoder();
const ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

/** The 32 secret bytes of a well-formed key, the long way: one BigInt of 260 bits. */
function secretOf(key: string): Uint8Array {
  const symbols = key.replaceAll("-", "");
  expect(symbols).toHaveLength(52);
  let n = 0n;
  for (const c of symbols) n = (n << 5n) | BigInt(ALPHABET.indexOf(c));
  expect(n & 15n).toBe(0n);
  n >>= 4n;
  const out = new Uint8Array(32);
  for (let i = 31; i >= 0; i--, n >>= 8n) out[i] = Number(n & 255n);
  return out;
}

const hkdf = (secret: Uint8Array, info: string) =>
  new Uint8Array(hkdfSync("sha256", secret, new Uint8Array(0), utf8.encode(info), 32));

function rootPublic(secret: Uint8Array): Uint8Array {
  const pkcs8 = Buffer.concat([Buffer.from("302e020100300506032b657004220420", "hex"), hkdf(secret, "velt-root-v1")]);
  const spki = createPublicKey(createPrivateKey({ key: pkcs8, format: "der", type: "pkcs8" })).export({
    format: "der",
    type: "spki",
  });
  return new Uint8Array(spki.subarray(spki.length - 32));
}

function nodeOpen(key: Uint8Array, sealed: Uint8Array): Uint8Array {
  const d = createDecipheriv("aes-256-gcm", key, sealed.subarray(0, 12));
  d.setAAD(utf8.encode("velt-backup-v1"));
  d.setAuthTag(sealed.subarray(sealed.length - 16));
  return new Uint8Array(Buffer.concat([d.update(sealed.subarray(12, sealed.length - 16)), d.final()]));
}

describe("recovery key", () => {
  it("is the account's secret: Node derives the same root key and opens the backup", () => {
    const c = core.VeltClient.newDevice();
    expect(c.recoveryKey).toBeUndefined();
    const { rootKey } = c.initAccount("alice");
    const key = c.recoveryKey!;
    expect(key).toMatch(/^[0-9A-HJKMNP-TV-Z]{4}(-[0-9A-HJKMNP-TV-Z]{4}){12}$/);
    const secret = secretOf(key);
    expect(rootPublic(secret)).toEqual(rootKey);

    expect(c.sealBackup(new Uint8Array(0)).length).toBe(28);
    const plain = utf8.encode(JSON.stringify({ chats: {}, order: [], keys: {} }));
    const sealed = c.sealBackup(plain);
    expect(nodeOpen(hkdf(secret, "velt-backup-v1"), sealed)).toEqual(plain);
    expect(c.openBackup(sealed)).toEqual(plain);
    expect(() => c.openBackup(sealed.subarray(0, 11))).toThrowError(new Error("malformed data"));
    c.free();
  });

  it("restores the account on a new device from the text as typed", () => {
    const old = core.VeltClient.newDevice();
    const { rootKey } = old.initAccount("alice");
    const key = old.recoveryKey!;
    const typed = key.toLowerCase().replaceAll("-", " ").replaceAll("0", "o");
    const other = core.VeltClient.newDevice();
    const bob = other.initAccount("bob");

    const fresh = core.VeltClient.newDevice();
    expect(() => fresh.sealBackup(new Uint8Array(1))).toThrowError(new Error("this device has no account yet"));
    expect(() => fresh.recover("alice", rootKey, typed.replace(/[0-9a-z]$/, "u"))).toThrowError(
      new Error("invalid recovery key"),
    );
    expect(() => fresh.recover("alice", bob.rootKey, typed)).toThrowError(
      new Error("this recovery key belongs to another account"),
    );
    expect(fresh.isActive).toBe(false);
    const cert = fresh.recover("alice", rootKey, typed);
    expect(cert.length).toBe(64);
    expect(fresh.isActive).toBe(true);
    expect(fresh.username).toBe("alice");
    expect(fresh.recoveryKey).toBe(key);
    expect(fresh.openBackup(old.sealBackup(utf8.encode("history")))).toEqual(utf8.encode("history"));
  });
});
