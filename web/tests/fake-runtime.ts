// A controller runtime around a scripted wire and a stand-in client, for the controller's
// unit tests: every request is recorded, and replies come from a handler the test supplies.
import { vi } from 'vitest';
import { TaskChain } from '../src/app/chain';
import { Outbox } from '../src/app/outbox';
import { setRuntime, type Line, type Runtime } from '../src/app/runtime';
import { settleDeliveries } from '../src/app/conversation';
import type { ReplyRecord } from '../src/net/frames';
import type { Session } from '../src/boot/session';

export interface Call {
  line: Line;
  name: string;
  args: unknown[];
}

export type Answer = (call: Call) => Record<string, unknown> | Promise<Record<string, unknown>> | void;

export function reply(fields: Record<string, unknown> = {}): ReplyRecord {
  return { type: 'reply', to: 0, ok: true, kind: 'ok', ...fields };
}

export function refusal(kind: string): Error & { kind: string } {
  return Object.assign(new Error(kind), { kind });
}

export function fakeRuntime(client: Record<string, unknown>, answer: Answer = () => undefined) {
  const calls: Call[] = [];
  // A save lands at once, and with it the envelopes queued before it.
  const saves = vi.fn(() => {
    runtime.outbox.snapshot().landed();
    return Promise.resolve();
  });
  const writes = new Map<string, Uint8Array>();
  const session = {
    client,
    timers: new Set<unknown>(),
    save: saves,
    store: { put: (k: string, v: Uint8Array) => (writes.set(k, v), Promise.resolve()) },
    // Single records written in turn with the saves land at once too.
    saves: { write: (k: string, bytes: () => Uint8Array) => (writes.set(k, bytes()), Promise.resolve()) },
  } as unknown as Session;
  const wire = vi.fn(async (line: Line, name: string, ...args: unknown[]) => {
    const call = { line, name, args };
    calls.push(call);
    return reply((await answer(call)) ?? {});
  });
  const runtime: Runtime = {
    core: {
      linkCode: () => '123 456',
      VeltClient: { load: () => client as never, newDevice: () => client as never },
    },
    session,
    wire,
    receive: new TaskChain(() => undefined),
    outbox: new Outbox([], {
      send: (e) => wire('anon', 'frameSend', e.to, e.token ?? undefined, e.payload),
      register: (hashes) => wire('home', 'frameAddSendTokens', hashes),
      persist: () => undefined,
      settle: settleDeliveries,
      setTimer: (fn, ms) => setTimeout(fn, ms),
      clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    }),
    backupTimer: null,
    receiptSent: new Map(),
    lastTyping: 0,
    backupKeys: () => ({}),
  };
  setRuntime(runtime);
  return { runtime, calls, saves, writes, wire };
}
