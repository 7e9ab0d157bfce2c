// A new device waiting for approval: the approval adopted on the receive chain, a bad one
// refused with linkFailed, and the server's account check while onboarding.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initialState, setState, state } from './state';
import { setRuntime } from './runtime';
import { checkMe, queueAdoption } from './onboarding';
import { fakeRuntime, refusal } from '../../tests/fake-runtime';

beforeEach(() => {
  setState(initialState());
  setState('onboarding', { step: 'waiting', username: 'alice', email: 'a@b.c', linkCode: '123 456' });
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});
afterEach(() => {
  setRuntime(null);
  vi.restoreAllMocks();
});

describe('approval on the new device', () => {
  it('stays waiting with linkFailed when the approval cannot be opened', async () => {
    const client = { isActive: false, adopt: vi.fn(() => { throw new Error('malformed data'); }) };
    const { calls } = fakeRuntime(client);
    await queueAdoption(new Uint8Array(64), new Uint8Array(94));
    expect(state.error?.key).toBe('linkFailed');
    expect(state.onboarding.step).toBe('waiting');
    expect(calls).toEqual([]);
  });

  it('adopts, publishes key packages, carries on without a backup and enters ready', async () => {
    const client = {
      isActive: false,
      username: 'alice',
      fingerprint: 'ab'.repeat(32),
      adopt: vi.fn(() => {
        client.isActive = true;
        return new Uint8Array(0);
      }),
    };
    const { calls, writes } = fakeRuntime(client, (c) => {
      if (c.name === 'frameGetBackup') throw refusal('notFound');
    });
    await queueAdoption(new Uint8Array(64), new Uint8Array(94));
    expect(client.adopt).toHaveBeenCalledWith('alice', new Uint8Array(64), new Uint8Array(94));
    expect(calls.map((c) => [c.name, c.args[0]])).toEqual([['framePublishKeyPackages', 10], ['frameGetBackup', 0]]);
    expect(state).toMatchObject({ phase: 'ready', me: 'alice', email: 'a@b.c' });
    expect(state.onboarding.step).toBe('email');
    expect(new TextDecoder().decode(writes.get('onboarding'))).toBe('null');
    // A second approval for an already active device changes nothing.
    await queueAdoption(new Uint8Array(64), new Uint8Array(94));
    expect(client.adopt).toHaveBeenCalledOnce();
  });

  it('goes back to the e-mail step when the server no longer knows the sign-in, and signs out when revoked', async () => {
    fakeRuntime({ isActive: false }, () => ({ me: { status: 'new' } }));
    const signOut = vi.fn();
    await checkMe(signOut);
    expect(state.onboarding).toMatchObject({ step: 'email', username: '', linkCode: '' });
    fakeRuntime({ isActive: false }, () => ({ me: { status: 'revoked' } }));
    await checkMe(signOut);
    expect(signOut).toHaveBeenCalledOnce();
  });
});
