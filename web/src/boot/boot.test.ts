import { beforeEach, describe, expect, it, vi } from 'vitest';
import { IDBFactory } from 'fake-indexeddb';
import * as vault from '../store/vault';
import { initialState, setState, state } from '../app/state';
import { boot, currentSession, useHere } from './boot';
import { takeLock } from './lock';
import { FakeLocks } from '../../tests/fake-locks';
import { fakeCore } from '../../tests/fake-core';
import type { Connection } from '../net/connection';

const at = (search: string, hash = '') =>
  ({ search, hash, pathname: '/app/' }) as Location;
const history = { state: null, replaceState: vi.fn() } as unknown as History;

let locks: FakeLocks;
let factory: IDBFactory;
let sockets: { close: ReturnType<typeof vi.fn> }[];

function bootDeps(search = '', hash = '', loadCore = () => Promise.resolve(fakeCore)) {
  return {
    loadCore,
    location: at(search, hash),
    history,
    locks,
    session: {
      openStore: (p: string) => vault.open(p, { indexedDB: factory }),
      connect: () => {
        const c = { close: vi.fn() };
        sockets.push(c);
        return c as unknown as Connection;
      },
    },
  };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  locks = new FakeLocks();
  factory = new IDBFactory();
  sockets = [];
  setState(initialState());
});

describe('boot', () => {
  it('stands aside for the tab holding the profile, and "Use here" moves the session', async () => {
    const otherTabLost = vi.fn();
    await takeLock('velt:default', false, otherTabLost, locks);

    await boot(bootDeps());
    expect(state.phase).toBe('elsewhere');
    expect(currentSession()).toBeNull();

    await useHere();
    await flush();
    expect(otherTabLost).toHaveBeenCalledOnce();
    expect(state.phase).toBe('onboarding');
    expect(sockets).toHaveLength(2);

    // A third tab takes it back: this one closes both sockets and shows "elsewhere".
    await takeLock('velt:default', true, vi.fn(), locks);
    await flush();
    expect(state.phase).toBe('elsewhere');
    for (const s of sockets) expect(s.close).toHaveBeenCalledOnce();
  });

  it('abandons a start that is still reading the store when another tab takes over', async () => {
    let release!: () => void;
    const slow = new Promise<void>((r) => (release = r));
    const deps = bootDeps();
    const open = deps.session.openStore;
    deps.session.openStore = async (p: string) => {
      await slow;
      return open(p);
    };
    const booting = boot(deps);
    await flush();
    await takeLock('velt:default', true, vi.fn(), locks);
    await flush();
    expect(state.phase).toBe('elsewhere');
    release();
    await booting;
    expect(state.phase).toBe('elsewhere');
    expect(sockets).toHaveLength(0);
    // Nothing was written that could overwrite what the new holder saves.
    const store = await vault.open('default', { indexedDB: factory });
    expect(await store.get('client')).toBeNull();
  });

  it('abandons a start whose core is still being handed over when another tab takes over', async () => {
    let release!: () => void;
    const slow = new Promise<void>((r) => (release = r));
    let calls = 0;
    const booting = boot(
      bootDeps('', '', async () => {
        // The boot's own load is quick; the session's second hand-over waits.
        if (++calls > 1) await slow;
        return fakeCore;
      }),
    );
    await flush();
    await takeLock('velt:default', true, vi.fn(), locks);
    await flush();
    release();
    await booting;
    expect(state.phase).toBe('elsewhere');
    expect(sockets).toHaveLength(0);
  });

  it('runs two profiles side by side with their own locks and stores', async () => {
    await boot(bootDeps('?as=work'));
    expect(state.phase).toBe('onboarding');
    expect(locks.isHeld('velt:work')).toBe(true);
    expect(locks.isHeld('velt:default')).toBe(false);
    const names = (await factory.databases()).map((d) => d.name);
    expect(names).toEqual(['velt-work']);
  });

  it('stays on the word mark when the core module cannot load', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await boot(bootDeps('', '', () => Promise.reject(new Error('imports missing'))));
    expect(state.phase).toBe('loading');
    expect(error).toHaveBeenCalledWith('core module could not be loaded', expect.any(Error));
    expect(locks.isHeld('velt:default')).toBe(false);
    error.mockRestore();
  });

  it('takes an invite code from the fragment', async () => {
    await boot(bootDeps('', '#join=HELLO'));
    expect(state.inviteCode).toBe('HELLO');
    expect(state.needInvite).toBe(true);
  });
});
