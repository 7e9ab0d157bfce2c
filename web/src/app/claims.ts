// Changes of an existing group happen only under an epoch claim the server granted, each as
// one task on the receive chain so no delivery is processed between the claim and the commit.
import { client, rt } from './runtime';
import { save } from './backup';
import { sendOutputs } from './outputs';
import type { SendResult } from './core';

export const CLAIM_ATTEMPTS = 8;
/** A refused claim is tried again after this base wait plus up to CLAIM_JITTER_MS more. */
export const CLAIM_WAIT_MS = 1000;
export const CLAIM_JITTER_MS = 2000;

export interface EpochClaim {
  group: Uint8Array;
  epoch: number;
  holder: Uint8Array;
}

const pause = (ms: number) => new Promise((ok) => setTimeout(ok, ms));
const asError = (error: unknown) => (error instanceof Error ? error : new Error(String(error)));

/**
 * Runs `change` under a granted claim; refused claims are retried, then "busy". `needed`, when
 * given, is asked inside each attempt before claiming: a change that has become pointless (the
 * member is gone, the device is in already) ends there, so no claim is taken and left unused
 * (an unused claim would hold the group's epoch for good).
 */
export async function claimed(chatId: string, change: () => SendResult, needed?: () => boolean): Promise<void> {
  const r = rt();
  for (let attempt = 0; attempt < CLAIM_ATTEMPTS; attempt++) {
    const outcome = await r.receive.run(async (): Promise<'done' | 'taken' | Error> => {
      try {
        if (needed && !needed()) return 'done';
        const claim = (client() as unknown as { epochClaim(id: string): EpochClaim }).epochClaim(chatId);
        await r.wire('anon', 'frameClaimEpoch', claim.group, claim.epoch, claim.holder);
      } catch (error) {
        if ((error as { kind?: unknown } | null)?.kind === 'taken') return 'taken';
        return asError(error);
      }
      let result: SendResult;
      try {
        result = change();
      } catch (error) {
        return asError(error);
      }
      const sent = sendOutputs(result).catch((error: unknown) => console.warn('commit not delivered everywhere', error));
      await save();
      await sent;
      return 'done';
    });
    if (outcome === 'done') return;
    if (outcome instanceof Error) throw outcome;
    if (outcome === undefined) throw new Error('the change failed');
    await pause(CLAIM_WAIT_MS + Math.random() * CLAIM_JITTER_MS);
  }
  throw new Error('busy');
}
