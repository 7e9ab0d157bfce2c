// Circle posts through the module: signCirclePost's sealed content opened by Node's own
// AES-256-GCM, and openCirclePost giving the feed's post record.
import { createDecipheriv, createHash, createPublicKey, verify } from "node:crypto";
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { loadCore } from "../index";

const core = await loadCore(new Uint8Array(readFileSync(new URL("../velt_wasm_bg.wasm", import.meta.url))));
const utf8 = new TextEncoder();

type CirclePost = { id: string; signed: Uint8Array; key: Uint8Array };
const sign = (c: unknown, spec: Record<string, unknown>) =>
  (c as { signCirclePost(s: Record<string, unknown>): CirclePost }).signCirclePost(spec);

/** The varint-prefixed fields of the signed object and of its circle post record. */
function fields(b: Uint8Array, at: number, n: number): [Uint8Array[], number] {
  const out: Uint8Array[] = [];
  for (let i = 0; i < n; i++) {
    let len = 0;
    for (let shift = 0; ; shift += 7) {
      const x = b[at++]!;
      len += (x & 127) * 2 ** shift;
      if (x < 128) break;
    }
    out.push(b.subarray(at, at + len));
    at += len;
  }
  return [out, at];
}

describe("circle posts", () => {
  it("seals a signed post under the post key; Node opens it and recomputes the id", () => {
    const alice = core.VeltClient.newDevice();
    alice.initAccount("alice");
    const p = sign(alice, { text: "for the circle", created: 1700000000000, circle: true });
    expect(Object.keys(p)).toEqual(["id", "signed", "key"]);
    expect(p.key.length).toBe(32);
    expect(p.signed[0]).toBe(5);
    const [[body]] = fields(p.signed, 1, 1);
    expect(p.id).toBe(createHash("sha256").update("velt-post-v1").update(body!).digest("hex"));
    const [[author], at] = fields(body!, 0, 1);
    expect(new TextDecoder().decode(author)).toBe("alice");
    let pos = at;
    while (body![pos]! >= 128) pos++;
    const [[sealed]] = fields(body!, pos + 1, 1);
    expect(sealed!.length).toBeLessThanOrEqual(32768);
    const d = createDecipheriv("aes-256-gcm", p.key, sealed!.subarray(0, 12));
    d.setAAD(utf8.encode("velt-circle-v1"));
    d.setAuthTag(sealed!.subarray(sealed!.length - 16));
    const inner = Buffer.concat([d.update(sealed!.subarray(12, sealed!.length - 16)), d.final()]);
    expect(inner[0]).toBe(0); // an ordinary post inside

    const post = core.openCirclePost(p.signed, p.key, 17) as Record<string, unknown>;
    expect(post).toMatchObject({
      id: p.id,
      seq: 17,
      author: "alice",
      fingerprint: alice.fingerprint,
      text: "for the circle",
      created: 1700000000000,
      circle: true,
      media: [],
    });
    const other = sign(alice, { text: "another", created: 1 });
    expect(() => core.openCirclePost(p.signed, other.key, 1)).toThrowError(new Error("malformed data"));
    expect(() => core.openCirclePost(p.signed, p.key.subarray(1), 1)).toThrowError(new Error("malformed data"));
    expect(() => sign(core.VeltClient.newDevice(), { text: "x", created: 1 })).toThrowError(
      new Error("this device has no account yet"),
    );
  });

  it("wraps a join request signed by the device key as a JoinRequest envelope", () => {
    const bob = core.VeltClient.newDevice();
    bob.initAccount("bob");
    const env = bob.joinRequest("alice", 1700000000999);
    expect(env[0]).toBe(3); // the JoinRequest variant
    const [[request]] = fields(env, 1, 1);
    expect(request![0]).toBe(6); // kind 6
    const [[body, deviceKey, rootKey, certificate, signature]] = fields(request!, 1, 5);
    expect(deviceKey).toEqual(bob.deviceKey);
    expect(Buffer.from(rootKey!).toString("hex")).toBe(bob.fingerprint);
    expect(certificate!.length).toBe(64);
    const [[requester, owner], at] = fields(body!, 0, 2);
    expect([new TextDecoder().decode(requester), new TextDecoder().decode(owner)]).toEqual(["bob", "alice"]);
    let time = 0;
    for (let shift = 0, i = at; ; shift += 7, i++) {
      time += (body![i]! & 127) * 2 ** shift;
      if (body![i]! < 128) break;
    }
    expect(time).toBe(1700000000999);
    const key = createPublicKey({ key: Buffer.concat([Buffer.from("302a300506032b6570032100", "hex"), deviceKey!]), format: "der", type: "spki" });
    const message = Buffer.concat([utf8.encode("velt-signed-v1"), new Uint8Array([7]), body!]);
    expect(verify(null, message, key, signature!)).toBe(true);

    // The owner's core turns it into an event; anybody else's drops it.
    const alice = core.VeltClient.newDevice();
    alice.initAccount("alice");
    expect(alice.receive(env).events).toEqual([{ type: "joinRequest", username: "bob", fingerprint: bob.fingerprint }]);
    const carol = core.VeltClient.newDevice();
    carol.initAccount("carol");
    expect(carol.receive(env).events).toEqual([]);
  });
});
