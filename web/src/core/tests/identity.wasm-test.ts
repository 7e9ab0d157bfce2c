// Identity, saved state, signed objects and frames through the real module in Node: the
// exported names, argument shapes, record keys and error texts the web application uses.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { loadCore, type Core } from "../index";

const wasmBytes = readFileSync(new URL("../velt_wasm_bg.wasm", import.meta.url));
const load = () => loadCore(new Uint8Array(wasmBytes));
const hex = (b: Uint8Array) => Array.from(b, (x) => x.toString(16).padStart(2, "0")).join("");
const frameOf = (body: number[]) => new Uint8Array([body.length & 255, body.length >> 8, 0, 0, ...body]);

// Any builder by name: the index signature types them loosely.
const build = (core: Core, name: string, ...args: unknown[]) =>
  (core as unknown as Record<string, (...a: unknown[]) => Uint8Array>)[name](...args);

describe("VeltClient identity", () => {
  it("makes a device, then an account on it", async () => {
    const core = await load();
    const c = core.VeltClient.newDevice();
    expect(c.fingerprint).toBe("");
    expect(c.isActive).toBe(false);
    expect(c.username).toBe("");
    expect(c.deviceKey).toBeInstanceOf(Uint8Array);
    expect(c.deviceKey.length).toBe(32);
    expect(() => c.initAccount("Abc")).toThrowError(new Error("invalid username"));
    expect(() => c.revokeSignature(new Uint8Array(32))).toThrowError(new Error("this device has no account yet"));

    const acc = c.initAccount("alice");
    expect(Object.keys(acc)).toEqual(["rootKey", "certificate"]);
    expect(acc.certificate.length).toBe(64);
    expect(c.fingerprint).toBe(hex(acc.rootKey));
    expect(c.isActive).toBe(true);
    expect(c.username).toBe("alice");
    expect(c.revokeSignature(new Uint8Array(32)).length).toBe(64);
    c.free();
  });

  it("publishes key packages made with the clock the loader supplies, kept in the saved state", async () => {
    const core = await load();
    const c = core.VeltClient.newDevice();
    expect(() => c.framePublishKeyPackages(1, 1)).toThrowError(new Error("this device has no account yet"));
    c.initAccount("alice");
    const before = c.save().length;
    const frame = c.framePublishKeyPackages(2, 10);
    expect(frame.length).toBe(4096);
    // Body: request 2, kind 10, ten entries; each entry an MLS KeyPackage message (version 1,
    // wire format 5) carrying this device's key.
    expect(Array.from(frame.subarray(4, 7))).toEqual([2, 10, 10]);
    expect(frame[7]! & 0x80).toBe(0x80); // a two-byte length: a package is over 127 bytes
    expect(Array.from(frame.subarray(9, 13))).toEqual([0, 1, 0, 5]);
    const text = hex(frame);
    expect(text).toContain(hex(c.deviceKey));
    expect(c.save().length).toBeGreaterThan(before);
    expect(c.framePublishKeyPackages(3, 0).length).toBe(256);
    c.free();
  });

  it("authenticates only with a 32-byte challenge", async () => {
    const core = await load();
    const c = core.VeltClient.newDevice();
    expect(() => c.frameAuth(1, new Uint8Array(31))).toThrowError(new Error("challenge must be 32 bytes"));
    const f = c.frameAuth(1, new Uint8Array(32));
    expect(f.length).toBe(256);
    expect(Array.from(f.slice(4, 6))).toEqual([1, 0]); // request 1, tag 0
    expect(f.slice(6, 38)).not.toEqual(new Uint8Array(32)); // the mailbox
  });

  it("saves and loads, refusing damaged state", async () => {
    const core = await load();
    const c = core.VeltClient.newDevice();
    c.initAccount("bob");
    const saved = c.save();
    expect(saved[0]).toBe(4);
    const back = core.VeltClient.load(saved);
    expect(back.fingerprint).toBe(c.fingerprint);
    expect(back.save()).toEqual(saved);
    expect(() => core.VeltClient.load(saved.slice(0, -1))).toThrowError(new Error("unsupported saved state"));
    expect(() => core.VeltClient.load(new Uint8Array([5]))).toThrowError(new Error("unsupported saved state"));
  });
});

describe("signed objects and frames", () => {
  it("signs a post that the decoder reads back verified", async () => {
    const core = await load();
    const c = core.VeltClient.newDevice();
    c.initAccount("carol");
    const post = c.signPost({ text: " hi ", created: 5, sensitive: false, media: [] }) as unknown as {
      id: string;
      signed: Uint8Array;
    };
    expect(post.id).toMatch(/^[0-9a-f]{64}$/);
    const publish = build(core, "framePublish", 3, post.signed);
    const len = publish[0] | (publish[1] << 8);
    const object = Array.from(publish.slice(6, 4 + len)); // after request and tag
    const reply = core.decodeServerFrame(frameOf([1, 1, 0, 9, 1, 42, ...object]));
    expect(Object.keys(reply)).toEqual([
      "type", "to", "ok", "kind", "me", "account", "packages", "version", "total", "data", "head", "events",
      "profile", "posts", "circles", "reports", "names", "people",
    ]);
    // Keys the reply kind does not fill are present and undefined, never null.
    expect(reply.me).toBeUndefined();
    expect(reply.profile).toBeUndefined();
    expect("profile" in reply).toBe(true);
    const posts = reply.posts as Array<Record<string, unknown>>;
    expect(posts.length).toBe(1);
    expect(posts[0].id).toBe(post.id);
    expect(posts[0].seq).toBe(42);
    expect(posts[0].text).toBe("hi");
    expect(posts[0].fingerprint).toBe(c.fingerprint);

    expect(() => c.signAction("Like", post.id, 1)).toThrowError(new Error("unknown action"));
    expect(() => c.signAction("like", post.id.slice(1), 1)).toThrowError(new Error("bad post id"));
    expect(() => c.signPost({ text: "x".repeat(281), created: 1 })).toThrowError(new Error("malformed data"));
  });

  it.each<[string, unknown[], string]>([
    ["frameSend", [1, new Uint8Array(31), null, new Uint8Array(0)], "mailbox must be 32 bytes"],
    ["frameClaimEpoch", [1, new Uint8Array(32), 0, new Uint8Array(3)], "holder must be 32 bytes"],
    ["frameGetPost", [1, "ab"], "bad post id"],
    ["frameBlobGet", [1, "0f".repeat(15), 0], "bad blob id"],
    ["frameAddSendTokens", [1, new Uint8Array(33)], "token hashes must be 32-byte chunks"],
    ["framePublish", [1, new Uint8Array([9])], "bad signed object"],
    ["frameRecover", [1, new Uint8Array(65530)], "frame too large"],
  ])("%s throws its error", async (name, args, message) => {
    const core = await load();
    expect(() => build(core, name, ...args)).toThrowError(new Error(message));
  });

  it("builds frames from the web application's argument shapes", async () => {
    const core = await load();
    const me = build(core, "frameMe", 1);
    expect(me.length).toBe(256);
    expect(Array.from(me.slice(0, 6))).toEqual([2, 0, 0, 0, 1, 1]);
    expect(build(core, "frameAdminPost", 1, "Hide", "ab".repeat(32))[5]).toBe(37);
    expect(build(core, "frameReport", 1, "ab".repeat(32), "Spam")[4 + 2 + 32]).toBe(4);
    expect(build(core, "framePing", 1, 100000).length).toBe(65536);
    expect(build(core, "frameBlobGet", 1, "0F".repeat(16), 0)[6]).toBe(0x0f);
    expect(Array.from(build(core, "frameFirehose", 300, -4).slice(4, 8))).toEqual([0xac, 0x02, 20, 0]);
  });

  it("decodes server frames with the 2^53 rule and the link code", async () => {
    const core = await load();
    const deliver = (id: number[]) => frameOf([2, ...id, 1, 0]);
    // 2^53 - 1 and 2^53 as varints
    const max = [0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x0f];
    expect(core.decodeServerFrame(deliver(max)).id).toBe(2 ** 53 - 1);
    expect(() => core.decodeServerFrame(deliver([0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x10]))).toThrowError(
      "9007199254740992 cannot be represented as a number",
    );
    expect(() => core.decodeServerFrame(new Uint8Array(65537))).toThrowError(new Error("frame too large"));
    expect(() => core.decodeServerFrame(new Uint8Array(3))).toThrowError(new Error("malformed frame"));
    const failed = core.decodeServerFrame(frameOf([1, 7, 1, 9]));
    expect([failed.ok, failed.kind, failed.to]).toEqual([false, "revoked", 7]);

    const dev = new Uint8Array(32).fill(1);
    const link = new Uint8Array(32).fill(2);
    const req = core.decodeServerFrame(frameOf([3, 32, ...dev, 32, ...link, 1, 0x4c]));
    expect(req.code).toBe(core.linkCode(dev, link));
    expect(req.code).toMatch(/^\d{3} \d{3}$/);
  });
});
