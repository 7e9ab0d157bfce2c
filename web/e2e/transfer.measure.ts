// Blob transfer speed over loopback: one device uploads a 16 MiB file (encryption included),
// another downloads and decrypts it, through the reference server (tools/bench.d/blobs.sh).
// Target: at least 20 MB/s each way. Not part of any test suite.
import { afterAll, expect, it } from "vitest";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { loadCore } from "../src/core";
import { Blobs, CHAT_KEEP_DAYS, type BlobWire } from "../src/net/blobs";
import { startServer, type RunningServer } from "./harness";
import { signedUpPeer, type NodePeer } from "./node-peer";

const SIZE = 16 * 1024 * 1024;
const ROUNDS = Number(process.env.BLOB_ROUNDS ?? 3);
const wasm = readFileSync(resolve(import.meta.dirname, "../src/core/velt_wasm_bg.wasm"));
let server: RunningServer | null = null;
const peers: NodePeer[] = [];

afterAll(async () => {
  for (const p of peers) p.close();
  await server?.stop();
});

/** Time spent inside the wire (request to reply) and outside it (encrypting, decrypting). */
function timed(wire: BlobWire) {
  const t = { wire: 0 };
  const w: BlobWire = async (...a) => {
    const start = performance.now();
    try {
      return await wire(...a);
    } finally {
      t.wire += performance.now() - start;
    }
  };
  return { w, t };
}

it("moves 16 MiB up and down", async () => {
  const core = await loadCore(new Uint8Array(wasm));
  server = await startServer();
  const a = await signedUpPeer(core, server, "sender");
  const b = await signedUpPeer(core, server, "receiver");
  peers.push(a, b);
  const bytes = new Uint8Array(SIZE);
  for (let i = 0; i < SIZE; i += 65536) crypto.getRandomValues(bytes.subarray(i, i + 65536));
  const rows: string[] = [];
  const mbps = (ms: number) => (SIZE / 1e6 / (ms / 1000)).toFixed(1);
  let bestUp = Infinity;
  let bestDown = Infinity;
  for (let r = 0; r < ROUNDS; r++) {
    const up = timed(a.wire);
    const down = timed(b.wire);
    let made: Blob | null = null;
    const t0 = performance.now();
    const ref = await new Blobs(up.w, core).upload(
      { bytes, mime: "application/octet-stream", width: 0, height: 0, durationMs: 0, preview: new Uint8Array(0) },
      { keep: CHAT_KEEP_DAYS },
    );
    const t1 = performance.now();
    await new Blobs(down.w, core, (blob) => ((made = blob), "blob:x")).download(ref);
    const t2 = performance.now();
    expect(made!.size).toBe(SIZE);
    bestUp = Math.min(bestUp, t1 - t0);
    bestDown = Math.min(bestDown, t2 - t1);
    rows.push(`| ${r + 1} | ${mbps(t1 - t0)} MB/s (${(t1 - t0).toFixed(0)} ms, ${up.t.wire.toFixed(0)} ms waiting on the server) | ${mbps(t2 - t1)} MB/s (${(t2 - t1).toFixed(0)} ms, ${down.t.wire.toFixed(0)} ms waiting on the server) |`);
  }
  console.log(["blob transfer of 16 MiB over loopback (target >= 20 MB/s each way)", "| round | upload | download |", "|---|---|---|", ...rows,
    `best: upload ${mbps(bestUp)} MB/s, download ${mbps(bestDown)} MB/s`].join("\n"));
}, 600_000);
