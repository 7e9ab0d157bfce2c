// Restoring the history backup while other devices of the account keep uploading new ones.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initialState, setState, state } from './state';
import { setRuntime } from './runtime';
import { DOWNLOAD_ATTEMPTS, restoreBackup } from './backup';
import { fakeRuntime, refusal, type Call } from '../../tests/fake-runtime';
import { encode } from '../store/json';
import type { Chat } from './types';

const chat = (id: string): Chat => ({ id, title: id, fingerprints: [], messages: [], unread: 0, request: false });

interface Upload {
  version: number;
  pieces: Uint8Array[];
}

/** A complete upload of a backup holding one chat, cut into `count` pieces. */
function upload(version: number, id: string, count: number): Upload {
  const sealed = encode({ chats: { [id]: chat(id) }, order: [id], keys: {} });
  const size = Math.ceil(sealed.length / count);
  return { version, pieces: Array.from({ length: count }, (_, i) => sealed.slice(i * size, (i + 1) * size)) };
}

const joined = (u: Upload) => new Uint8Array(u.pieces.flatMap((p) => [...p]));

/**
 * The server's side as it behaves: every reply comes from the last complete upload, with its
 * version and total; an index past its total is "notFound". `onRead` may replace the upload.
 */
function server(uploads: Upload[], onRead: (call: Call, served: number) => Upload | undefined) {
  let current = uploads[0];
  let served = 0;
  const client = {
    isActive: true,
    // Only a whole upload opens; pieces of two uploads do not.
    openBackup: vi.fn((sealed: Uint8Array) => {
      if (!uploads.some((u) => String(joined(u)) === String(sealed))) throw new Error('malformed data');
      return sealed;
    }),
  };
  const { calls } = fakeRuntime(client, (call) => {
    if (call.name !== 'frameGetBackup') return {};
    current = onRead(call, served++) ?? current;
    const index = call.args[0] as number;
    if (index >= current.pieces.length) throw refusal('notFound');
    return { version: current.version, total: current.pieces.length, data: current.pieces[index] };
  });
  return { client, calls };
}

beforeEach(() => {
  setState(initialState());
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});
afterEach(() => {
  setRuntime(null);
  vi.restoreAllMocks();
});

describe('restoring a backup that another device replaces during the download', () => {
  it('starts over and restores the newer upload, whatever its number of pieces', async () => {
    // The newer upload has as many pieces (only its version tells), fewer, or a single one
    // (the next index is then missing).
    for (const count of [3, 2, 1]) {
      setState({ chats: {}, order: [] });
      const older = upload(1000, 'old', 3);
      const newer = upload(2000, 'new', count);
      // The other device's upload completes right after the first piece came down.
      const { calls } = server([older, newer], (_, served) => (served === 1 ? newer : undefined));
      await restoreBackup();
      expect([count, state.order]).toEqual([count, ['new']]);
      const indexes = calls.map((c) => c.args[0]);
      expect(indexes.slice(0, 1)).toEqual([0]);
      expect(indexes.slice(-count)).toEqual([...Array(count).keys()]);
    }
  });

  it('gives up after a bounded number of downloads without claiming there is no backup', async () => {
    // A new upload, with other content, lands between every two reads.
    const uploads = Array.from({ length: 20 }, (_, i) => upload(i + 1, `chat${i}`, 2));
    const { calls } = server(uploads, (_, served) => uploads[served]);
    const failure = await restoreBackup().then(() => null, (error: unknown) => error as { kind?: string });
    expect(failure).toBeInstanceOf(Error);
    expect(failure?.kind).not.toBe('notFound');
    expect(calls.filter((c) => c.args[0] === 0)).toHaveLength(DOWNLOAD_ATTEMPTS);
    expect(state.order).toEqual([]);
  });

  it('reports each piece received against the total', async () => {
    server([upload(1, 'a', 3)], () => undefined);
    const progress = vi.fn();
    await restoreBackup(progress);
    expect(progress.mock.calls).toEqual([[1, 3], [2, 3], [3, 3]]);
  });
});
