// Push notifications on and off. In a browser the service worker's push subscription is made
// with the server's VAPID key and only its endpoint goes to the server, so pushes carry no
// payload. The desktop host has no service worker: it raises its own notifications, so there
// turning push on only asks the host for permission. Nothing else registers the web
// deployment's service worker, so turning push on does, and gives up on it after a while.
import type { MessageKey } from '../i18n';
import { save } from './backup';
import { rt } from './runtime';
import { setState } from './state';

/** The browser parts push needs; the real ones unless a test passes its own. */
export interface PushPlatform {
  host?: { isPermissionGranted(): Promise<boolean>; requestPermission(): Promise<string> };
  serviceWorker?: { ready: Promise<{ pushManager?: PushManagerLike }>; register?: (url: string) => Promise<unknown> };
  pushManager: boolean;
  requestPermission?: () => Promise<string>;
}

export interface PushManagerLike {
  getSubscription(): Promise<{ endpoint: string; unsubscribe(): Promise<boolean> } | null>;
  subscribe(options: { userVisibleOnly: boolean; applicationServerKey: Uint8Array }): Promise<{ endpoint: string }>;
}

function browserPlatform(): PushPlatform {
  const g = globalThis as {
    veltHost?: { notification?: PushPlatform['host'] };
    navigator?: { serviceWorker?: PushPlatform['serviceWorker'] };
    PushManager?: unknown;
    Notification?: { requestPermission(): Promise<string> };
  };
  return {
    host: g.veltHost?.notification,
    serviceWorker: g.navigator?.serviceWorker,
    pushManager: g.PushManager !== undefined,
    requestPermission: g.Notification ? () => g.Notification!.requestPermission() : undefined,
  };
}

/** The service worker that carries the push subscription. */
export const WORKER_URL = '/sw.js';
/** How long turning push on waits for the service worker to be ready. */
export const WORKER_WAIT_MS = 15000;

function withTimeout<T>(promise: Promise<T>, ms: number): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<never>((_, fail) => {
    timer = setTimeout(() => fail(new Error('the service worker did not start')), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

async function record(on: boolean): Promise<void> {
  setState('push', on);
  await save();
}

/** Null when push is on; otherwise the message key saying why not. */
export async function turnPushOn(platform: PushPlatform = browserPlatform()): Promise<MessageKey | null> {
  if (platform.host) {
    const h = platform.host;
    const granted = (await h.isPermissionGranted().catch(() => false)) || (await h.requestPermission().catch(() => 'denied')) === 'granted';
    if (!granted) return 'notifyBlocked';
    await record(true);
    return null;
  }
  if (!platform.serviceWorker || !platform.pushManager || !platform.requestPermission) return 'notifyUnsupported';
  const permission = await platform.requestPermission().catch(() => 'denied');
  if (permission !== 'granted') return 'notifyBlocked';
  try {
    await platform.serviceWorker.register?.(WORKER_URL);
    const registration = await withTimeout(platform.serviceWorker.ready, WORKER_WAIT_MS);
    const manager = registration.pushManager;
    if (!manager) throw new Error('no push manager');
    const reply = await rt().wire('anon', 'frameVapidKey');
    const key = reply.data;
    if (!(key instanceof Uint8Array) || key.length === 0) throw new Error('no VAPID key');
    const old = await manager.getSubscription();
    if (old) await old.unsubscribe();
    const subscription = await manager.subscribe({ userVisibleOnly: true, applicationServerKey: key });
    await rt().wire('home', 'frameSetPush', subscription.endpoint);
  } catch (error) {
    console.warn('push subscription failed', error);
    return 'notifyUnsupported';
  }
  await record(true);
  return null;
}

export async function turnPushOff(platform: PushPlatform = browserPlatform()): Promise<void> {
  if (!platform.host) {
    try {
      const registration = platform.serviceWorker ? await withTimeout(platform.serviceWorker.ready, WORKER_WAIT_MS) : null;
      const current = await registration?.pushManager?.getSubscription();
      if (current) await current.unsubscribe();
    } catch (error) {
      console.warn('push subscription not cancelled', error);
    }
    await rt().wire('home', 'frameSetPush', undefined).catch(() => undefined);
  }
  await record(false);
}
