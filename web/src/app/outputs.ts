// What the core asks to send: send-token hashes are registered first (home connection), then
// the envelopes go into the outbox.
import { rt } from './runtime';
import type { Outgoing, SendResult } from './core';
import type { OutboxEntry } from './types';

function entries(outgoing: Outgoing[], tag?: string): OutboxEntry[] {
  return outgoing.map((o) => {
    const e: OutboxEntry = { to: o.to, token: o.token ?? null, payload: o.payload };
    if (tag) e.msg = tag;
    return e;
  });
}

/** Queues envelopes; the flush runs on its own and is not awaited. */
export function queueEnvelopes(outgoing: Outgoing[], tag?: string): void {
  void rt().outbox.queue(entries(outgoing, tag));
}

export async function sendOutputs(result: SendResult): Promise<void> {
  const r = rt();
  if (result.register && result.register.length) await r.wire('home', 'frameAddSendTokens', result.register);
  queueEnvelopes(result.outgoing ?? []);
}

export async function revokeTokens(hash: Uint8Array | null | undefined): Promise<void> {
  if (hash && hash.length) await rt().wire('home', 'frameRevokeSendTokens', hash);
}

/** Publishes fresh key packages for this device. */
export async function publishKeyPackages(count: number): Promise<void> {
  if (count > 0) await rt().wire('home', 'framePublishKeyPackages', count);
}
