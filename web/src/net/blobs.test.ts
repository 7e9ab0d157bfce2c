import { describe, expect, it } from 'vitest';
import { Blobs, CHAT_KEEP_DAYS, MAX_UPLOAD_BYTES, MediaError, type MediaCrypto, type MediaItem } from './blobs';
import { RequestError } from './connection';
import type { ReplyRecord } from './frames';

const PIECE = 59984;

// Chunks of the fake cipher: the piece followed by 16 bytes naming key and index, so a chunk
// decrypts only under its own key and index, as with the core's AES-GCM.
function tag(key: Uint8Array, index: number): Uint8Array {
  const t = new Uint8Array(16);
  t[0] = key[0]!;
  new DataView(t.buffer).setUint32(4, index);
  return t;
}

let keys = 0;
const crypto: MediaCrypto = {
  encryptMedia(plain) {
    const key = new Uint8Array(32).fill(++keys);
    const chunks: Uint8Array[] = [];
    for (let at = 0, i = 0; at < plain.length; at += PIECE, i++) {
      const piece = plain.subarray(at, at + PIECE);
      const chunk = new Uint8Array(piece.length + 16);
      chunk.set(piece);
      chunk.set(tag(key, i), piece.length);
      chunks.push(chunk);
    }
    return { key, chunks };
  },
  decryptMediaChunk(key, index, chunk) {
    const end = chunk.length - 16;
    if (end < 0 || chunk.subarray(end).join() !== tag(key, index).join()) throw new Error('malformed data');
    return chunk.slice(0, end);
  },
};

interface Sent { line: string; builder: string; args: unknown[] }

/** The server's side of blobs, with a log of requests and how many were in flight at once. */
function fakeServer() {
  const blobs = new Map<string, Uint8Array[]>();
  const sent: Sent[] = [];
  let inFlight = 0;
  let most = 0;
  let nextBlob = 1;
  const state = { sent, blobs, fail: null as ((s: Sent) => Error | null) | null, most: () => most, gate: null as Promise<void> | null };
  const wire = async (line: string, builder: string, ...args: unknown[]): Promise<ReplyRecord> => {
    const s = { line, builder, args };
    sent.push(s);
    inFlight++;
    most = Math.max(most, inFlight);
    try {
      await Promise.resolve();
      if (state.gate) await state.gate;
      const failure = state.fail?.(s);
      if (failure) throw failure;
      const reply = (fields: Record<string, unknown>) => ({ type: 'reply' as const, to: 0, ok: true, kind: '', ...fields });
      if (builder === 'frameBlobStart' || builder === 'frameBlobStartFor') {
        const id = new Uint8Array(16);
        id[15] = nextBlob++;
        id[0] = 0xab;
        blobs.set(Array.from(id, (b) => b.toString(16).padStart(2, '0')).join(''), []);
        return reply({ kind: 'blob', data: id });
      }
      if (builder === 'frameBlobPut') {
        const [id, index, chunk] = args as [string, number, Uint8Array];
        blobs.get(id)![index] = chunk;
        return reply({ kind: 'ok' });
      }
      if (builder === 'frameBlobGet') {
        const [id, index] = args as [string, number];
        const chunks = blobs.get(id);
        if (!chunks?.[index]) throw new RequestError('notFound');
        return reply({ kind: 'blobChunk', total: index === 0 ? chunks.length : undefined, data: chunks[index] });
      }
      throw new Error(`unexpected ${builder}`);
    } finally {
      inFlight--;
    }
  };
  return { wire, state };
}

function setup() {
  const server = fakeServer();
  const made: Blob[] = [];
  const blobs = new Blobs(server.wire, crypto, (b) => {
    made.push(b);
    return `blob:${made.length}`;
  });
  return { server: server.state, wire: server.wire, blobs, made };
}

const item = (size: number, mime = 'application/octet-stream'): MediaItem => ({
  bytes: Uint8Array.from({ length: size }, (_, i) => (i * 7 + size) & 0xff),
  mime, width: 0, height: 0, durationMs: 0, preview: new Uint8Array(0),
});

describe('upload', () => {
  it.each([
    { size: 0, keep: undefined, chunks: [] as number[] },
    { size: 1, keep: CHAT_KEEP_DAYS, chunks: [17] },
    { size: PIECE, keep: CHAT_KEEP_DAYS, chunks: [60000] },
    { size: PIECE + 1, keep: undefined, chunks: [60000, 17] },
    { size: 3 * PIECE + 5, keep: CHAT_KEEP_DAYS, chunks: [60000, 60000, 60000, 21] },
  ])('$size bytes with keep $keep go up in $chunks.length chunks, one at a time', async ({ size, keep, chunks }) => {
    const { server, blobs } = setup();
    const progress: string[] = [];
    const ref = await blobs.upload(item(size, 'image/webp'), { keep, onProgress: (d, t) => progress.push(`${d}/${t}`) });
    const total = chunks.reduce((a, b) => a + b, 0);
    const start = server.sent[0]!;
    expect(start.line).toBe('home');
    if (keep === undefined) expect([start.builder, ...start.args]).toEqual(['frameBlobStart', total, chunks.length]);
    else expect([start.builder, ...start.args]).toEqual(['frameBlobStartFor', total, chunks.length, 30]);
    const puts = server.sent.slice(1);
    expect(puts.map((s) => [s.line, s.builder, s.args[1], (s.args[2] as Uint8Array).length])).toEqual(
      chunks.map((len, i) => ['home', 'frameBlobPut', i, len]),
    );
    expect(server.most()).toBe(1);
    expect(progress).toEqual(chunks.map((_, i) => `${i + 1}/${chunks.length}`));
    expect(ref.blob).toMatch(/^ab0{28}[0-9a-f]{2}$/);
    expect(ref).toMatchObject({ mime: 'image/webp', size, width: 0, height: 0, durationMs: 0 });
    expect(ref.key).toHaveLength(32);
  });

  it('accepts the largest file and refuses one byte more before encrypting or sending', async () => {
    const { server, blobs } = setup();
    const big = { ...item(0), bytes: new Uint8Array(MAX_UPLOAD_BYTES + 1) };
    const refused = await blobs.upload(big).catch((e: unknown) => e);
    expect(refused).toBeInstanceOf(MediaError);
    expect(refused).toMatchObject({ kind: 'tooBig', messageKey: 'fileTooBig' });
    expect(server.sent).toHaveLength(0);
    const ref = await blobs.upload({ ...big, bytes: big.bytes.subarray(0, MAX_UPLOAD_BYTES) });
    expect(ref.size).toBe(MAX_UPLOAD_BYTES);
    expect(server.sent).toHaveLength(1 + Math.ceil(MAX_UPLOAD_BYTES / PIECE));
  });

  it('fails as a whole on a refused chunk, and stops at once when cancelled', async () => {
    const { server, blobs } = setup();
    server.fail = (s) => (s.builder === 'frameBlobPut' && s.args[1] === 1 ? new RequestError('tooLarge') : null);
    await expect(blobs.upload(item(3 * PIECE))).rejects.toMatchObject({ kind: 'tooLarge' });
    expect(server.sent.filter((s) => s.builder === 'frameBlobPut')).toHaveLength(2);

    server.fail = null;
    server.sent.length = 0;
    const stop = new AbortController();
    const upload = blobs.upload(item(3 * PIECE), { signal: stop.signal, onProgress: (done) => done === 1 && stop.abort() });
    await expect(upload).rejects.toMatchObject({ kind: 'cancelled' });
    expect(server.sent.map((s) => s.builder)).toEqual(['frameBlobStart', 'frameBlobPut']);
  });
});

/** A blob uploaded by one page; `blobs` is another page's transfer on the same server. */
async function uploaded(size: number, mime = 'image/jpeg') {
  const s = setup();
  const it = item(size, mime);
  const ref = await s.blobs.upload(it);
  const made: Blob[] = [];
  const other = new Blobs(s.wire, crypto, (b) => (made.push(b), `blob:${made.length}`));
  s.server.sent.length = 0;
  return { server: s.server, blobs: other, made, ref, bytes: it.bytes };
}

const gets = (sent: Sent[]) => sent.filter((s) => s.builder === 'frameBlobGet').map((s) => `${s.line}:${s.args[1]}`);

describe('the uploading page', () => {
  it('shows its own upload from the plaintext it holds, fetching nothing back', async () => {
    const s = setup();
    const it = item(2 * PIECE + 5, 'video/webm');
    const ref = await s.blobs.upload(it);
    expect(await s.blobs.download({ ...ref, blob: ref.blob.toUpperCase() })).toBe('blob:1');
    expect(gets(s.server.sent)).toEqual([]);
    expect(s.made[0]!.type).toBe('video/webm');
    expect(new Uint8Array(await s.made[0]!.arrayBuffer())).toEqual(it.bytes);
  });

  it('keeps nothing of an upload that failed', async () => {
    const s = setup();
    s.server.fail = (x) => (x.builder === 'frameBlobPut' && x.args[1] === 1 ? new Error('timeout') : null);
    await expect(s.blobs.upload(item(2 * PIECE))).rejects.toThrow('timeout');
    const [blob] = [...s.server.blobs.keys()];
    s.server.sent.length = 0;
    // The half-written blob is not in the cache: a view asks the server for it.
    const ref = { blob: blob!, key: new Uint8Array(32), mime: 'image/jpeg', width: 0, height: 0, durationMs: 0, size: 1, preview: new Uint8Array(0) };
    await expect(s.blobs.download(ref)).rejects.toThrow();
    expect(gets(s.server.sent)).toEqual(['anon:0']);
    expect(s.made).toEqual([]);
  });
});

describe('download', () => {
  it.each([1, PIECE, PIECE + 1, 3 * PIECE + 9])('brings back %i bytes chunk by chunk on the anonymous line', async (size) => {
    const { blobs, server, ref, bytes, made } = await uploaded(size);
    const progress: number[] = [];
    expect(await blobs.download(ref, { onProgress: (d) => progress.push(d) })).toBe('blob:1');
    const n = Math.ceil(size / PIECE);
    expect(gets(server.sent)).toEqual(Array.from({ length: n }, (_, i) => `anon:${i}`));
    expect(server.most()).toBe(1);
    expect(progress).toEqual(Array.from({ length: n }, (_, i) => i + 1));
    expect(made[0]!.type).toBe('image/jpeg');
    expect(new Uint8Array(await made[0]!.arrayBuffer())).toEqual(bytes);
  });

  it('shares one transfer between views of the same blob, and caches the result', async () => {
    const { blobs, server, ref } = await uploaded(2 * PIECE);
    const both = await Promise.all([blobs.download(ref), blobs.download({ ...ref, blob: ref.blob.toUpperCase() })]);
    expect(both).toEqual(['blob:1', 'blob:1']);
    expect(await blobs.download(ref)).toBe('blob:1');
    expect(gets(server.sent)).toEqual(['anon:0', 'anon:1']);
  });

  it('leaves no entry after a failed request or a chunk that does not decrypt', async () => {
    const { blobs, server, ref } = await uploaded(2 * PIECE);
    server.fail = (s) => (s.args[1] === 1 ? new Error('timeout') : null);
    await expect(blobs.download(ref)).rejects.toThrow('timeout');
    server.fail = null;
    await expect(blobs.download({ ...ref, key: new Uint8Array(32).fill(200) })).rejects.toThrow('malformed data');
    expect(await blobs.download(ref)).toBe('blob:1');
    expect(gets(server.sent)).toEqual(['anon:0', 'anon:1', 'anon:0', 'anon:0', 'anon:1']);
  });

  it('keeps a shared transfer for the views still waiting, and stops it when the last one leaves', async () => {
    const { blobs, server, ref } = await uploaded(3 * PIECE);
    let open!: () => void;
    server.gate = new Promise<void>((ok) => (open = ok));
    const first = new AbortController();
    const a = blobs.download(ref, { signal: first.signal });
    const b = blobs.download(ref);
    first.abort();
    await expect(a).rejects.toMatchObject({ kind: 'cancelled' });
    open();
    expect(await b).toBe('blob:1');

    const again = await uploaded(3 * PIECE);
    const stop = new AbortController();
    const c = again.blobs.download(again.ref, { signal: stop.signal, onProgress: (d) => d === 1 && stop.abort() });
    await expect(c).rejects.toBeInstanceOf(MediaError);
    await new Promise((r) => setTimeout(r, 0));
    expect(gets(again.server.sent)).toEqual(['anon:0']);
    expect(await again.blobs.download(again.ref)).toBe('blob:1');
  });
});
