import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Outbox, type OutboxDeps } from './outbox';
import type { Delivery, OutboxEntry } from './types';

const box = (n: number) => new Uint8Array(32).fill(n);
const entry = (to: number, msg?: string, n = 0): OutboxEntry => ({ to: box(to), token: null, payload: new Uint8Array([n]), ...(msg ? { msg } : {}) });

function harness(fail: (e: OutboxEntry) => string | null, refuse: () => string | null = () => null) {
  const sent: number[][] = [];
  const registered: number[] = [];
  const settled: Map<string, Delivery>[] = [];
  const persisted: number[] = [];
  const delays: number[] = [];
  const deps: OutboxDeps = {
    send: async (e) => {
      const kind = fail(e);
      if (kind) throw Object.assign(new Error(kind), { kind });
      sent.push([e.to[0], e.payload[0]]);
    },
    register: async (hashes) => {
      const kind = refuse();
      if (kind) throw Object.assign(new Error(kind), { kind });
      registered.push(hashes[0]);
    },
    persist: (entries) => persisted.push(entries().length),
    settle: (states) => void settled.push(new Map(states)),
    setTimer: (fn, ms) => {
      delays.push(ms);
      return setTimeout(fn, ms);
    },
    clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  };
  return { deps, sent, settled, persisted, delays, registered };
}

/** Adds envelopes and lands the save that holds them, as the controller does. */
function queue(outbox: Outbox, entries: OutboxEntry[]): Promise<void> {
  outbox.add(entries);
  outbox.snapshot().landed();
  return outbox.flush();
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('outbox', () => {
  it('holds back later envelopes to a failing mailbox only, and marks the message failed', async () => {
    let down = true;
    const h = harness((e) => (down && e.to[0] === 1 ? 'disconnected' : null));
    const outbox = new Outbox([], h.deps);
    await queue(outbox, [entry(1, 'c/m1', 1), entry(2, 'c/m1', 2), entry(1, 'c/m2', 3), entry(2, 'c/m3', 4)]);
    expect(h.sent).toEqual([[2, 2], [2, 4]]);
    expect(outbox.entries.map((e) => e.payload[0])).toEqual([1, 3]);
    expect(Object.fromEntries(h.settled[0])).toEqual({ 'c/m1': 'failed', 'c/m2': 'failed', 'c/m3': 'sent' });

    down = false;
    await vi.advanceTimersByTimeAsync(3000);
    // Envelopes to one mailbox leave in queue order.
    expect(h.sent.slice(2)).toEqual([[1, 1], [1, 3]]);
    expect(outbox.entries).toEqual([]);
    expect(Object.fromEntries(h.settled[1])).toEqual({ 'c/m1': 'sent', 'c/m2': 'sent' });
    expect(h.persisted.at(-1)).toBe(0);
  });

  it('drops envelopes the server refuses for good', async () => {
    for (const kind of ['badToken', 'notFound', 'tooLarge']) {
      const h = harness(() => kind);
      const outbox = new Outbox([], h.deps);
      await queue(outbox, [entry(1, 'c/m'), entry(1, 'c/m')]);
      expect(outbox.entries).toEqual([]);
      expect(h.settled[0].get('c/m')).toBe('sent');
      expect(h.delays).toEqual([]);
    }
  });

  it('retries after 3 s, doubling up to 60 s; a tap on retry starts over now', async () => {
    const h = harness(() => 'timeout');
    const outbox = new Outbox([], h.deps);
    await queue(outbox, [entry(1)]);
    for (let i = 0; i < 6; i++) await vi.advanceTimersByTimeAsync(h.delays.at(-1)!);
    expect(h.delays).toEqual([3000, 6000, 12000, 24000, 48000, 60000, 60000]);
    await outbox.retry();
    expect(h.delays.at(-1)).toBe(3000);
    expect(outbox.attempts).toBe(1);
  });

  it('runs one flush at a time and shares it; envelopes queued meanwhile go in the same run', async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const h = harness(() => null);
    const send = h.deps.send;
    let calls = 0;
    h.deps.send = async (e) => {
      calls++;
      if (calls === 1) await gate;
      return send(e);
    };
    const outbox = new Outbox([], h.deps);
    const first = queue(outbox, [entry(1, undefined, 1)]);
    const second = queue(outbox, [entry(2, undefined, 2)]);
    expect(outbox.flush()).toBe(first);
    release();
    await Promise.all([first, second]);
    expect(h.sent).toEqual([[1, 1], [2, 2]]);
    expect(calls).toBe(2);
  });

  it('sends nothing before the save that holds it lands, nor before its tokens are registered', async () => {
    const h = harness(() => null);
    const outbox = new Outbox([], h.deps);
    let register!: () => void;
    outbox.add([entry(1, 'c/m1', 1)], new Promise<void>((ok) => (register = ok)));
    outbox.add([entry(1, 'c/m2', 2), entry(2, 'c/m3', 3)]);
    await outbox.flush();
    expect(h.sent).toEqual([]);
    expect(h.delays).toEqual([]); // waiting is not failing: no retry timer
    expect(h.persisted.at(-1)).toBe(0); // a write of its own leaves out what is not saved yet
    const save = outbox.snapshot();
    expect(save.entries).toHaveLength(3); // the save itself holds them all
    save.landed();
    await vi.advanceTimersByTimeAsync(0);
    // Mailbox 1 waits behind its envelope whose tokens are not registered yet; nothing failed.
    expect(h.sent).toEqual([[2, 3]]);
    expect(h.settled.flatMap((m) => [...m.values()])).not.toContain('failed');
    register();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.sent).toEqual([[2, 3], [1, 1], [1, 2]]);
    expect(outbox.entries).toEqual([]);
  });

  it('drops envelopes whose send tokens could not be registered', async () => {
    const h = harness(() => null);
    const outbox = new Outbox([], h.deps);
    outbox.add([entry(1, undefined, 1)], Promise.reject(new Error('disconnected')));
    outbox.snapshot().landed();
    await vi.advanceTimersByTimeAsync(0);
    expect(outbox.entries).toEqual([]);
    expect(h.sent).toEqual([]);
  });

  it('registers again, before anything leaves, the tokens of envelopes saved before their registration ended', async () => {
    // As read back after a restart: two envelopes of one chat share a registration.
    const stored = () => [
      { ...entry(1, 'c/m', 1), register: new Uint8Array(32).fill(7) },
      { ...entry(2, 'c/m', 2), register: new Uint8Array(32).fill(7) },
      entry(1, undefined, 3),
    ];
    let down = true;
    const h = harness(() => null, () => (down ? 'disconnected' : null));
    const outbox = new Outbox(stored(), h.deps);
    await outbox.flush();
    // Not registered: none of the envelopes behind it to that mailbox leaves; it is retried.
    expect(h.sent).toEqual([]);
    expect(outbox.entries).toHaveLength(3);
    expect(h.delays).toEqual([3000]);
    down = false;
    await vi.advanceTimersByTimeAsync(3000);
    expect(h.registered).toEqual([7]); // once for both
    expect(h.sent).toEqual([[1, 1], [2, 2], [1, 3]]);
    expect(outbox.entries).toEqual([]);

    // A registration the server refuses for good drops the envelope like a refused send.
    const refused = harness(() => null, () => 'tooLarge');
    const second = new Outbox(stored(), refused.deps);
    await second.flush();
    expect(refused.sent).toEqual([[1, 3]]);
    expect(second.entries).toEqual([]);
  });
});
