// Media encryption through the module, each chunk checked against Node's own AES-256-GCM.
import { createCipheriv } from "node:crypto";
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { loadCore } from "../index";

const wasmBytes = readFileSync(new URL("../velt_wasm_bg.wasm", import.meta.url));
const core = await loadCore(new Uint8Array(wasmBytes));

const PIECE = 59984;

function nodeSeal(key: Uint8Array, index: number, piece: Uint8Array): Uint8Array {
  const nonce = new Uint8Array(12);
  new DataView(nonce.buffer).setUint32(8, index, false);
  const c = createCipheriv("aes-256-gcm", key, nonce);
  c.setAAD(new TextEncoder().encode("velt-media-v1"));
  return new Uint8Array(Buffer.concat([c.update(piece), c.final(), c.getAuthTag()]));
}

function pattern(n: number): Uint8Array {
  const b = new Uint8Array(n);
  for (let i = 0; i < n; i++) b[i] = (i * 7 + (i >> 9)) & 255;
  return b;
}

describe("encryptMedia and decryptMediaChunk", () => {
  it.each([
    [0, []],
    [1, [17]],
    [PIECE, [60000]],
    [PIECE + 1, [60000, 17]],
    [3 * PIECE + 5, [60000, 60000, 60000, 21]],
  ])("cuts %i bytes into chunks of %j, each AES-256-GCM under its index", (size, lengths) => {
    const plain = pattern(size);
    const m = core.encryptMedia(plain);
    expect(Object.keys(m)).toEqual(["key", "chunks"]);
    expect(m.key.length).toBe(32);
    expect(m.chunks.map((c) => c.length)).toEqual(lengths);
    const same = (a: Uint8Array, b: Uint8Array) => Buffer.from(a).equals(Buffer.from(b));
    const back: Uint8Array[] = [];
    m.chunks.forEach((chunk, i) => {
      expect(same(chunk, nodeSeal(m.key, i, plain.subarray(i * PIECE, (i + 1) * PIECE))), `chunk ${i}`).toBe(true);
      back.push(core.decryptMediaChunk(m.key, i, chunk));
    });
    expect(same(Buffer.concat(back), plain)).toBe(true);
  });

  it("refuses a wrong index, key or byte with the core's text", () => {
    const m = core.encryptMedia(pattern(PIECE + 1));
    const altered = m.chunks[0]!.slice();
    altered[100]! ^= 1;
    const bad: [string, Uint8Array, number, Uint8Array][] = [
      ["chunk 1 as index 0", m.key, 0, m.chunks[1]!],
      ["31-byte key", m.key.subarray(0, 31), 0, m.chunks[0]!],
      ["altered byte", m.key, 0, altered],
      ["shorter than a tag", m.key, 1, m.chunks[1]!.subarray(0, 15)],
      ["index beyond 32 bits", m.key, 2 ** 32, m.chunks[0]!],
      ["negative index", m.key, -1, m.chunks[0]!],
    ];
    for (const [name, key, index, chunk] of bad)
      expect(() => core.decryptMediaChunk(key, index, chunk), name).toThrowError(new Error("malformed data"));
  });

  it("draws a new key for every encryption", () => {
    const plain = pattern(100);
    const a = core.encryptMedia(plain);
    const b = core.encryptMedia(plain);
    expect(a.key).not.toEqual(b.key);
    expect(a.chunks[0]).not.toEqual(b.chunks[0]);
  });
});
