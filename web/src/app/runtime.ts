// The controller's private state: the core, the session (client, store, connections), the
// receive chain and the outbox. One runtime exists while this tab runs the session.
import { createSignal } from 'solid-js';
import type { Session } from '../boot/session';
import type { ReplyRecord } from '../net/frames';
import { encode } from '../store/json';
import { TaskChain } from './chain';
import type { Client, CoreFree } from './core';
import type { Outbox } from './outbox';
import { hex } from './bytes';

export { hex, unhex } from './bytes';

export type Line = 'home' | 'anon';

/** Sends one request: the frame builder by name, its arguments after the request number. */
export type Wire = (line: Line, builder: string, ...args: unknown[]) => Promise<ReplyRecord>;

export interface Runtime {
  core: CoreFree;
  session: Session;
  wire: Wire;
  receive: TaskChain;
  outbox: Outbox;
  /** The pending backup upload. */
  backupTimer: unknown;
  /** Per chat, the message a read receipt was last sent for (not kept across runs). */
  receiptSent: Map<string, string>;
  lastTyping: number;
  /** Hooks the feed and other parts add to the backup and to entering ready. */
  backupKeys: () => Record<string, Uint8Array>;
}

let current: Runtime | null = null;
// The page draws before boot hands it the session: views that read from the server as they
// show (a visitor's profile) wait on this to ask once the session is there.
const [running, setRunning] = createSignal(false);

export function setRuntime(runtime: Runtime | null): void {
  current = runtime;
  setRunning(runtime !== null);
}

/** Whether a session runs in this tab, as a tracked value (the views' effects re-run when it starts). */
export const sessionRunning = running;

export function live(): Runtime | null {
  return current;
}

export function rt(): Runtime {
  if (!current) throw new Error('no session is running in this tab');
  return current;
}

export function client(): Client {
  return rt().session.client as unknown as Client;
}

export function wireFor(session: Session, core: CoreFree): Wire {
  return (line, builder, ...args) => {
    const connection = line === 'home' ? session.home : session.anon;
    if (!connection) return Promise.reject(new Error('disconnected'));
    const build = (line === 'home' && builder === 'framePublishKeyPackages'
      ? (id: number) => (session.client as unknown as Client).framePublishKeyPackages(id, args[0] as number)
      : (id: number) => {
          const fn = core[builder];
          if (typeof fn !== 'function') throw new Error(`the core has no function ${builder}`);
          return (fn as (...a: unknown[]) => Uint8Array)(id, ...args);
        });
    return connection.request(build);
  };
}

/** A timer that the tab's stand-aside cancels. */
export function later(fn: () => void, ms: number): unknown {
  const session = current?.session;
  const handle: unknown = setTimeout(() => {
    session?.timers.delete(handle);
    fn();
  }, ms);
  session?.timers.add(handle);
  return handle;
}

export function cancel(handle: unknown): void {
  if (handle === null || handle === undefined) return;
  clearTimeout(handle as ReturnType<typeof setTimeout>);
  current?.session.timers.delete(handle);
}

/** Writes a JSON document record; write failures are ignored (the next write repeats it all). */
export function writeRecord(key: string, document: unknown): void {
  const r = current;
  if (!r) return;
  const bytes = key === 'onboarding' ? new TextEncoder().encode(JSON.stringify(document)) : encode(document);
  r.session.store.put(key, bytes).catch((error: unknown) => console.warn(`could not write ${key}`, error));
}

export function randomHex(bytes: number): string {
  return hex(crypto.getRandomValues(new Uint8Array(bytes)));
}

/** Ids of notices and plain-text messages: the time, "-", six base-36 characters. */
export function localId(now = Date.now()): string {
  const digits = '0123456789abcdefghijklmnopqrstuvwxyz';
  const r = crypto.getRandomValues(new Uint8Array(6));
  let tail = '';
  for (const b of r) tail += digits[b % 36];
  return `${now}-${tail}`;
}
