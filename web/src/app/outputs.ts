// What the core asks to send: send-token hashes are registered first (home connection), then
// the envelopes leave through the outbox. They are added to it at once, before any wait, and
// leave once the caller's next save has written them with the client state that made them.
import { rt } from './runtime';
import type { Outgoing, SendResult } from './core';
import type { OutboxEntry } from './types';

function entries(outgoing: Outgoing[], tag?: string, register?: Uint8Array): OutboxEntry[] {
  return outgoing.map((o) => {
    const e: OutboxEntry = { to: o.to, token: o.token ?? null, payload: o.payload };
    if (tag) e.msg = tag;
    if (register) e.register = register;
    return e;
  });
}

/** Queues envelopes; they leave after the caller's next save. */
export function queueEnvelopes(outgoing: Outgoing[], tag?: string): void {
  rt().outbox.add(entries(outgoing, tag));
}

/**
 * Registers the result's send tokens and queues its envelopes behind that registration (and
 * the caller's next save); fails when the registration fails, and the envelopes are dropped.
 */
export async function sendOutputs(result: SendResult): Promise<void> {
  const r = rt();
  const register = result.register && result.register.length ? result.register : undefined;
  const gate = register ? r.wire('home', 'frameAddSendTokens', register) : undefined;
  r.outbox.add(entries(result.outgoing ?? [], undefined, register), gate);
  await gate;
}

export async function revokeTokens(hash: Uint8Array | null | undefined): Promise<void> {
  if (hash && hash.length) await rt().wire('home', 'frameRevokeSendTokens', hash);
}

/** Publishes fresh key packages for this device. */
export async function publishKeyPackages(count: number): Promise<void> {
  if (count > 0) await rt().wire('home', 'framePublishKeyPackages', count);
}
