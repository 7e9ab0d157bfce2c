// Turning push on and off against a scripted wire and a stand-in push manager.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initialState, setState, state } from './state';
import { setRuntime } from './runtime';
import { turnPushOff, turnPushOn, WORKER_URL, WORKER_WAIT_MS, type PushManagerLike, type PushPlatform } from './push';
import { fakeRuntime, refusal } from '../../tests/fake-runtime';

const client = { isActive: false };
const VAPID = new Uint8Array(65).fill(4);

function manager(existing: string | null) {
  const log: string[] = [];
  const sub = (endpoint: string) => ({ endpoint, unsubscribe: async () => (log.push(`unsubscribe ${endpoint}`), true) });
  let current = existing ? sub(existing) : null;
  const m: PushManagerLike = {
    getSubscription: async () => current,
    subscribe: async (o) => {
      log.push(`subscribe ${o.userVisibleOnly} ${o.applicationServerKey.length}`);
      current = sub('https://push.example/new');
      return current;
    },
  };
  return { m, log };
}

const browser = (m: PushManagerLike | undefined, permission = 'granted'): PushPlatform => ({
  serviceWorker: { ready: Promise.resolve({ pushManager: m }) },
  pushManager: true,
  requestPermission: async () => permission,
});

beforeEach(() => {
  setState(initialState());
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});
afterEach(() => {
  setRuntime(null);
  vi.restoreAllMocks();
});

describe('push', () => {
  it('subscribes with the VAPID key after cancelling the old subscription, and sends only the endpoint', async () => {
    const { calls, saves } = fakeRuntime(client, (c) => (c.name === 'frameVapidKey' ? { kind: 'vapidKey', data: VAPID } : undefined));
    const { m, log } = manager('https://push.example/old');
    expect(await turnPushOn(browser(m))).toBeNull();
    expect(log).toEqual(['unsubscribe https://push.example/old', 'subscribe true 65']);
    expect(calls.map((c) => [c.line, c.name, ...c.args])).toEqual([
      ['anon', 'frameVapidKey'],
      ['home', 'frameSetPush', 'https://push.example/new'],
    ]);
    expect(state.push).toBe(true);
    expect(saves).toHaveBeenCalled();

    await turnPushOff(browser(m));
    expect(log.at(-1)).toBe('unsubscribe https://push.example/new');
    expect(calls.at(-1)).toMatchObject({ line: 'home', name: 'frameSetPush', args: [undefined] });
    expect(state.push).toBe(false);
  });

  it.each([
    ['no service worker', { pushManager: true, requestPermission: async () => 'granted' }, 'notifyUnsupported'],
    ['no push manager', { ...browser(undefined), pushManager: false }, 'notifyUnsupported'],
    ['permission refused', browser(manager(null).m, 'denied'), 'notifyBlocked'],
  ] as [string, PushPlatform, string][])('answers %s without asking the server', async (_, platform, key) => {
    const { calls } = fakeRuntime(client);
    expect(await turnPushOn(platform)).toBe(key);
    expect(calls).toEqual([]);
    expect(state.push).toBe(false);
  });

  it('answers notifyUnsupported when the server refuses, and ignores a refused clear when turning off', async () => {
    fakeRuntime(client, (c) => {
      if (c.name === 'frameVapidKey') return { data: VAPID };
      throw refusal('unavailable');
    });
    expect(await turnPushOn(browser(manager(null).m))).toBe('notifyUnsupported');
    expect(console.warn).toHaveBeenCalledWith('push subscription failed', expect.anything());
    expect(state.push).toBe(false);
    setState('push', true);
    await turnPushOff(browser(manager(null).m));
    expect(state.push).toBe(false);
  });

  it('in the desktop host asks the host for permission and needs no subscription', async () => {
    const { calls } = fakeRuntime(client);
    const host = (granted: boolean, answer: string) => ({ host: { isPermissionGranted: async () => granted, requestPermission: async () => answer }, pushManager: false });
    expect(await turnPushOn(host(false, 'denied'))).toBe('notifyBlocked');
    expect(await turnPushOn(host(false, 'granted'))).toBeNull();
    expect(state.push).toBe(true);
    await turnPushOff(host(true, 'granted'));
    expect(state.push).toBe(false);
    expect(calls).toEqual([]);
  });

  it('registers the service worker first, and gives up when it never becomes ready', async () => {
    vi.useFakeTimers();
    try {
      const { calls } = fakeRuntime(client);
      const registered: string[] = [];
      const never: PushPlatform = {
        serviceWorker: { ready: new Promise(() => undefined), register: async (url) => registered.push(url) },
        pushManager: true,
        requestPermission: async () => 'granted',
      };
      const answer = turnPushOn(never);
      await vi.advanceTimersByTimeAsync(WORKER_WAIT_MS);
      expect(await answer).toBe('notifyUnsupported');
      expect(registered).toEqual([WORKER_URL]);
      expect(calls).toEqual([]);
      // Turning off does not hang on it either, and still clears the server's endpoint.
      setState('push', true);
      const off = turnPushOff(never);
      await vi.advanceTimersByTimeAsync(WORKER_WAIT_MS);
      await off;
      expect(state.push).toBe(false);
      expect(calls.map((c) => c.name)).toEqual(['frameSetPush']);
    } finally {
      vi.useRealTimers();
    }
  });
});
