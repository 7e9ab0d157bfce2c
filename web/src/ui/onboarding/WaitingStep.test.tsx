// The waiting screen of a joining device while its history comes down after the approval.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen } from '@solidjs/testing-library';
import { WaitingStep } from './WaitingStep';
import { initialState, setState, state } from '../../app/state';
import { setRuntime } from '../../app/runtime';
import { queueAdoption } from '../../app/onboarding';
import { setLanguage } from '../../i18n';
import { fakeRuntime } from '../../../tests/fake-runtime';

beforeEach(() => {
  setState(initialState());
  setState({ phase: 'onboarding', onboarding: { ...state.onboarding, step: 'waiting', username: 'alice', linkCode: '123 456' } });
  setLanguage('en');
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});
afterEach(() => {
  cleanup();
  setRuntime(null);
  vi.restoreAllMocks();
});

describe('the waiting screen during the history download', () => {
  it('shows the pieces received of the total, and goes once the history is in', async () => {
    const pieces = [new Uint8Array([1]), new Uint8Array([2]), new Uint8Array([3])];
    // Each piece waits until the test lets it through.
    const gates = pieces.map(() => {
      let resolve!: () => void;
      const promise = new Promise<void>((ok) => (resolve = ok));
      return { promise, resolve };
    });
    const client = {
      isActive: false,
      username: 'alice',
      fingerprint: 'ab'.repeat(32),
      adopt: () => {
        client.isActive = true;
        return new Uint8Array(0);
      },
      openBackup: () => new TextEncoder().encode('{}'),
    };
    fakeRuntime(client, async (c) => {
      if (c.name !== 'frameGetBackup') return {};
      const i = c.args[0] as number;
      await gates[i].promise;
      return { version: 7, total: pieces.length, data: pieces[i] };
    });
    render(() => <WaitingStep />);
    expect(screen.queryByRole('progressbar')).toBeNull();
    const joining = queueAdoption(new Uint8Array(64), new Uint8Array(94));

    const bar = () => screen.findByRole('progressbar', { name: 'Restoring your chat history' });
    // Asked, nothing received yet: the total is not known.
    expect((await bar()).hasAttribute('value')).toBe(false);
    const shown = async () => {
      const b = await bar();
      return [(b as HTMLProgressElement).value, (b as HTMLProgressElement).max];
    };
    for (const [i, gate] of gates.slice(0, -1).entries()) {
      gate.resolve();
      await vi.waitFor(async () => expect(await shown()).toEqual([i + 1, 3]));
    }
    gates[gates.length - 1].resolve();
    await joining;
    expect(state.phase).toBe('ready');
    expect(screen.queryByRole('progressbar')).toBeNull();
  });
});
