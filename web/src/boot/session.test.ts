import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { IDBFactory } from 'fake-indexeddb';
import * as vault from '../store/vault';
import { decode, encode } from '../store/json';
import { freshOnboarding, setState, state, initialState } from '../app/state';
import { startSession } from './session';
import { fakeCore } from '../../tests/fake-core';
import type { Connection } from '../net/connection';
import type { Chat } from '../app/types';

let factory: IDBFactory;
const opened: { client: unknown }[] = [];
const openStore = (p: string) => vault.open(p, { indexedDB: factory });

function deps(profile = 'default') {
  return {
    core: fakeCore,
    profile,
    openStore,
    connect: (client: unknown) => {
      const c = { client, close: vi.fn() };
      opened.push(c);
      return c as unknown as Connection;
    },
  };
}

function chat(id: string, deliveries: ('sending' | 'sent' | 'failed')[]): Chat {
  return {
    id,
    title: 'bob',
    fingerprints: ['ff'],
    unread: 0,
    request: false,
    messages: deliveries.map((delivery, i) => ({ id: `m${i}`, from: 'me', text: 'hi', sentAt: i, mine: true, delivery })),
  };
}

beforeEach(() => {
  factory = new IDBFactory();
  opened.length = 0;
  setState(initialState());
  sessionStorage.clear();
  localStorage.clear();
});
afterEach(() => vi.restoreAllMocks());

describe('startSession', () => {
  it('makes and saves a new device on a fresh profile, then shows onboarding', async () => {
    const session = await startSession(deps());
    expect(state.phase).toBe('onboarding');
    expect(state.error).toBeNull();
    const store = await openStore('default');
    expect(await store.get('client')).toEqual(new Uint8Array([4, 0]));
    expect(decode(await store.get('history') as Uint8Array)).toEqual({
      chats: {},
      order: [],
      push: false,
      circleRequests: {},
      revoking: [],
      receipts: true,
      email: '',
      restorePending: false,
    });
    expect(opened.map((c) => c.client)).toEqual([session.auth, null]);
  });

  it('restores an active client with its history, outbox and onboarding record', async () => {
    const store = await openStore('default');
    await store.put('client', new Uint8Array([4, 1]));
    await store.put(
      'history',
      encode({ chats: { c1: chat('c1', ['sending', 'sending', 'sent']) }, order: ['c1'], push: true, email: 'a@b.c', revoking: ['03'], restorePending: true }),
    );
    await store.put('outbox', encode([{ to: new Uint8Array(32), token: null, payload: new Uint8Array(3), msg: 'c1/m1' }]));
    await store.put('onboarding', new TextEncoder().encode('null'));
    // The draft of a chat this device no longer has is left behind.
    await store.put('drafts', encode({ c1: 'half a thought', c9: 'gone' }));

    const session = await startSession(deps());
    expect(state.phase).toBe('ready');
    expect(session.client.isActive).toBe(true);
    expect(state.chats.c1.messages.map((m) => m.delivery)).toEqual(['failed', 'sending', 'sent']);
    expect(state.push).toBe(true);
    expect(state.receipts).toBe(true);
    expect(state.email).toBe('a@b.c');
    expect(state.revoking).toEqual(['03']);
    // A restore still owed from the last run keeps holding uploads.
    expect(state.restorePending).toBe(true);
    expect(session.outbox[0].payload).toEqual(new Uint8Array(3));
    expect(state.onboarding).toEqual(freshOnboarding());
    expect(state.drafts).toEqual({ c1: 'half a thought' });
  });

  it('wipes a store whose client state this build cannot read and starts over with stateReset', async () => {
    const store = await openStore('default');
    await store.put('client', new Uint8Array([3, 1]));
    await store.put('history', encode({ chats: { c1: chat('c1', ['sent']) }, order: ['c1'] }));
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);

    await startSession(deps());
    expect(state.phase).toBe('onboarding');
    expect(state.error).toEqual({ key: 'stateReset', vars: undefined });
    expect(state.order).toEqual([]);
    const after = await openStore('default');
    expect(await after.get('client')).toEqual(new Uint8Array([4, 0]));
  });

  it('shows revokedNotice once and removes obsolete plain-text entries', async () => {
    sessionStorage.setItem('velt:revoked', '1');
    localStorage.setItem('velt:work:client', 'old');
    localStorage.setItem('velt:work:history', 'old');
    localStorage.setItem('velt:lang', 'ru');
    await startSession(deps('work'));
    expect(state.error?.key).toBe('revokedNotice');
    expect(sessionStorage.getItem('velt:revoked')).toBeNull();
    expect(localStorage.getItem('velt:work:client')).toBeNull();
    expect(localStorage.getItem('velt:work:history')).toBeNull();
    expect(localStorage.getItem('velt:lang')).toBe('ru');
  });

  it('restores the onboarding progress, and starts without it when the record is unreadable', async () => {
    const store = await openStore('default');
    await store.put('onboarding', new TextEncoder().encode('{"step":"code","email":"a@b.c"}'));
    await startSession(deps());
    expect(state.onboarding).toEqual({ ...freshOnboarding(), step: 'code', email: 'a@b.c' });

    await store.put('onboarding', new TextEncoder().encode('{"step":'));
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    await startSession(deps());
    expect(state.onboarding).toEqual(freshOnboarding());
    expect(state.phase).toBe('onboarding');
  });

  it('leaves out a damaged or moved record and says so; a damaged client state stops the start', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    type Damage = [string, string][]; // [key, "flip"] or [key, other key to swap with]
    const cases: [string, Damage, string[] | 'stops'][] = [
      ['history with one flipped byte', [['history', 'flip']], ['history']],
      ['outbox and onboarding swapped', [['outbox', 'onboarding']], ['outbox', 'onboarding']],
      ['drafts with one flipped byte', [['drafts', 'flip']], ['drafts']],
      ['client and history swapped', [['client', 'history']], 'stops'],
      ['client with one flipped byte', [['client', 'flip']], 'stops'],
    ];
    for (const [name, damage, outcome] of cases) {
      factory = new IDBFactory();
      opened.length = 0;
      setState(initialState());
      const store = await openStore('default');
      await store.put('client', new Uint8Array([4, 1]));
      await store.put('history', encode({ chats: { c1: chat('c1', ['sending', 'sent']) }, order: ['c1'] }));
      await store.put('outbox', encode([{ to: new Uint8Array(32), token: null, payload: new Uint8Array(3), msg: 'c1/m0' }]));
      await store.put('onboarding', new TextEncoder().encode('null'));
      await store.put('drafts', encode({ c1: 'half' }));
      const db = await new Promise<IDBDatabase>((resolve) => {
        const r = factory.open('velt-default', 1);
        r.onsuccess = () => resolve(r.result);
      });
      const get = (k: string) => new Promise<{ iv: Uint8Array; data: Uint8Array }>((resolve) => {
        const r = db.transaction('kv').objectStore('kv').get(k);
        r.onsuccess = () => resolve(r.result);
      });
      const put = (k: string, v: unknown) => new Promise<void>((resolve) => {
        const tx = db.transaction('kv', 'readwrite');
        tx.objectStore('kv').put(v, k);
        tx.oncomplete = () => resolve();
      });
      for (const [key, how] of damage) {
        const record = await get(key);
        if (how === 'flip') {
          record.data[5] ^= 1;
          await put(key, record);
        } else {
          const other = await get(how);
          await put(key, other);
          await put(how, record);
        }
      }
      db.close();

      if (outcome === 'stops') {
        await expect(startSession(deps()), name).rejects.toThrow('failed authentication');
        expect(state.phase, name).toBe('loading');
        expect(state.error?.key, name).toBe('storeDamaged');
        expect(opened, name).toHaveLength(0);
        continue;
      }
      const session = await startSession(deps());
      expect(session.damaged, name).toEqual(outcome);
      expect(state.phase, name).toBe('ready');
      expect(state.error?.key, name).toBe('recordDamaged');
      expect(opened, name).toHaveLength(2);
      // What was left out is empty; what was readable is kept.
      expect(Object.keys(state.chats), name).toEqual(outcome.includes('history') ? [] : ['c1']);
      expect(session.outbox.length, name).toBe(outcome.includes('outbox') ? 0 : 1);
      if (outcome.includes('outbox')) expect(state.chats.c1.messages[0].delivery, name).toBe('failed');
      // A lost history keeps the drafts: its chats come back from the backup.
      expect(state.drafts, name).toEqual(outcome.includes('drafts') ? {} : { c1: 'half' });
    }
  });

  it('closes both connections and cancels its timers when standing aside', async () => {
    const session = await startSession(deps());
    vi.useFakeTimers();
    try {
      const fired = vi.fn();
      session.timers.add(setTimeout(fired, 5000));
      session.standAside();
      vi.advanceTimersByTime(10000);
      expect(fired).not.toHaveBeenCalled();
      for (const c of opened) expect((c as unknown as { close: () => void }).close).toHaveBeenCalledOnce();
    } finally {
      vi.useRealTimers();
    }
  });
});
