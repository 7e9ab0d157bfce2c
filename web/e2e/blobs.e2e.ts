// Media as blobs against the real reference server: a signed-up device encrypts a file with the
// core module, uploads it chunk by chunk on its home connection, and the anonymous connection
// downloads and decrypts it back to the same bytes. The core runs in Node, the socket is `ws`.
import { afterEach, describe, expect, it } from "vitest";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { loadCore } from "../src/core";
import { RequestError } from "../src/net/connection";
import { Blobs, CHAT_KEEP_DAYS } from "../src/net/blobs";
import { startServer, type RunningServer } from "./harness";
import { signedUpPeer, type NodePeer } from "./node-peer";

const wasm = readFileSync(resolve(import.meta.dirname, "../src/core/velt_wasm_bg.wasm"));
const running: RunningServer[] = [];
const peers: NodePeer[] = [];

afterEach(async () => {
  for (const p of peers.splice(0)) p.close();
  for (const s of running.splice(0)) await s.stop();
});

describe("blobs through the reference server", () => {
  it("uploads an encrypted file in chunks and downloads it back byte for byte", async () => {
    const core = await loadCore(new Uint8Array(wasm));
    const server = await startServer();
    running.push(server);
    const peer = await signedUpPeer(core, server, "media");
    peers.push(peer);
    const { wire } = peer;

    const bytes = Uint8Array.from({ length: 3 * 59984 + 123 }, (_, i) => (i * 31 + (i >> 8)) & 0xff);
    const blobs = new Blobs(wire, core, () => "unused");
    const seen: number[] = [];
    const ref = await blobs.upload(
      { bytes, mime: "application/pdf", width: 0, height: 0, durationMs: 0, preview: new Uint8Array(0) },
      { keep: CHAT_KEEP_DAYS, onProgress: (done) => seen.push(done) },
    );
    expect(seen).toEqual([1, 2, 3, 4]);
    expect(ref.blob).toMatch(/^[0-9a-f]{32}$/);
    expect(ref.size).toBe(bytes.length);

    let made: Blob | null = null;
    const reader = new Blobs(wire, core, (b) => {
      made = b;
      return "blob:local";
    });
    const [url, again] = await Promise.all([reader.download(ref), reader.download(ref)]);
    expect([url, again]).toEqual(["blob:local", "blob:local"]);
    expect(made!.type).toBe("application/pdf");
    expect(new Uint8Array(await made!.arrayBuffer())).toEqual(bytes);

    // The server holds only ciphertext: the raw chunk is not the plaintext, and a wrong key fails.
    const raw = await wire("anon", "frameBlobGet", ref.blob, 0);
    expect(raw.total).toBe(4);
    expect((raw.data as Uint8Array).subarray(0, 64)).not.toEqual(bytes.subarray(0, 64));
    await expect(new Blobs(wire, core).download({ ...ref, key: new Uint8Array(32) })).rejects.toThrow();
    // An unknown blob is the server's refusal.
    await expect(wire("anon", "frameBlobGet", "00".repeat(16), 0)).rejects.toBeInstanceOf(RequestError);
  });
});
