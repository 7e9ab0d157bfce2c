// Restoring the history backup: while other devices of the account keep uploading new ones,
// and before this device uploads its own.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initialState, setState, state } from './state';
import { setRuntime } from './runtime';
import { BACKUP_DELAY_MS, DOWNLOAD_ATTEMPTS, RESTORE_ATTEMPTS, RESTORE_PAUSE_MS, recoverHistory, restoreBackup, save } from './backup';
import { fakeRuntime, refusal, type Call } from '../../tests/fake-runtime';
import { decode, encode } from '../store/json';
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

describe('uploads held until the server backup is merged in', () => {
  const backed = { chats: { old: chat('old') }, order: ['old'], keys: {} };

  /** A device whose restore meets the given failures in turn, then finds `backed`. */
  function device(failures: (Error | 'unopenable')[]) {
    const client = {
      isActive: true,
      openBackup: vi.fn((sealed: Uint8Array) => sealed),
      sealBackup: vi.fn((plain: Uint8Array) => plain),
    };
    const { calls } = fakeRuntime(client, (call) => {
      if (call.name !== 'frameGetBackup') return {};
      const failure = failures.shift();
      if (failure === 'unopenable') client.openBackup.mockImplementationOnce(() => { throw new Error('malformed data'); });
      else if (failure) throw failure;
      return { version: 1, total: 1, data: encode(backed) };
    });
    const uploaded = () => calls.filter((c) => c.name === 'framePutBackup').map((c) => decode<{ order: string[] }>(c.args[3] as Uint8Array).order);
    return { calls, uploaded };
  }

  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('tries a failure that may pass again, and lifts the hold only once the backup is merged or cannot be had', async () => {
    const unopenable = Array<'unopenable'>(DOWNLOAD_ATTEMPTS).fill('unopenable');
    // failures before the backup comes down → restored, uploads resume
    const cases: [string, (Error | 'unopenable')[], boolean][] = [
      ['dropped connection', [new Error('disconnected')], true],
      ['timeout, then a refusal for now', [new Error('timeout'), refusal('rateLimited')], true],
      // Nothing on the server: nothing to wait for.
      ['no backup', [refusal('notFound')], false],
      // Never opens, whoever downloads it: an upload loses nothing readable.
      ['damaged backup', unopenable, false],
    ];
    for (const [name, failures, restored] of cases) {
      setState({ chats: {}, order: [], restorePending: false });
      const { uploaded } = device(failures);
      const recovering = recoverHistory();
      expect(state.restorePending, name).toBe(true);
      await vi.advanceTimersByTimeAsync(RESTORE_PAUSE_MS * 3);
      await recovering;
      expect([name, state.restorePending, state.order]).toEqual([name, false, restored ? ['old'] : []]);
      await vi.advanceTimersByTimeAsync(BACKUP_DELAY_MS);
      expect([name, uploaded()]).toEqual([name, [restored ? ['old'] : []]]);
    }
  });

  it('keeps holding through a long outage, and a backup falling due after a change restores first', async () => {
    setState({ chats: { mine: chat('mine') }, order: ['mine'] });
    const { calls, uploaded } = device(Array(2 * RESTORE_ATTEMPTS).fill(new Error('disconnected')));
    const reads = () => calls.filter((c) => c.name === 'frameGetBackup').length;
    const inRow = (RESTORE_PAUSE_MS * RESTORE_ATTEMPTS * (RESTORE_ATTEMPTS - 1)) / 2;
    // The attempts in a row; the backup timer of the save after them has not fired yet.
    await Promise.all([recoverHistory(), vi.advanceTimersByTimeAsync(inRow)]);
    expect(reads()).toBe(RESTORE_ATTEMPTS);
    expect(state.restorePending).toBe(true);
    // That backup falls due: the restore is tried again, fails again, and then rests until a
    // change is saved.
    await vi.advanceTimersByTimeAsync(BACKUP_DELAY_MS + inRow + 60000);
    expect([reads(), uploaded()]).toEqual([2 * RESTORE_ATTEMPTS, []]);
    // A message arrives and is saved: its backup falls due, the restore comes first.
    await save();
    await vi.advanceTimersByTimeAsync(BACKUP_DELAY_MS);
    expect(uploaded()).toEqual([]);
    expect(state.restorePending).toBe(false);
    expect(state.order).toEqual(['mine', 'old']);
    await vi.advanceTimersByTimeAsync(BACKUP_DELAY_MS);
    expect(uploaded()).toEqual([['mine', 'old']]);
  });
});
