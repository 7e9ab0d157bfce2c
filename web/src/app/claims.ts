// Changes of an existing group happen only under an epoch claim the server granted, each as
// one task on the receive chain so no delivery is processed between the claim and the commit.
import { client, rt } from './runtime';
import { save } from './backup';
import { sendOutputs } from './outputs';
import type { SendResult } from './core';

export const CLAIM_ATTEMPTS = 8;

export interface EpochClaim {
  group: Uint8Array;
  epoch: number;
  holder: Uint8Array;
}

const pause = (ms: number) => new Promise((ok) => setTimeout(ok, ms));

/** Runs `change` under a granted claim; refused claims are retried, then "busy". */
export async function claimed(chatId: string, change: () => SendResult): Promise<void> {
  const r = rt();
  for (let attempt = 0; attempt < CLAIM_ATTEMPTS; attempt++) {
    const outcome = await r.receive.run(async () => {
      const claim = (client() as unknown as { epochClaim(id: string): EpochClaim }).epochClaim(chatId);
      try {
        await r.wire('anon', 'frameClaimEpoch', claim.group, claim.epoch, claim.holder);
      } catch (error) {
        if ((error as { kind?: unknown })?.kind === 'taken') return 'taken';
        return error instanceof Error ? error : new Error(String(error));
      }
      const sent = sendOutputs(change()).catch((error: unknown) => console.warn('commit not delivered everywhere', error));
      await save();
      await sent;
      return 'done';
    });
    if (outcome === 'done') return;
    if (outcome instanceof Error) throw outcome;
    if (outcome === undefined) throw new Error('the change failed');
    await pause(1000 + Math.random() * 2000);
  }
  throw new Error('busy');
}
