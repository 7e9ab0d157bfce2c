import { encode } from './json';
import type { Store } from './vault';

export interface SavableClient {
  save(): Uint8Array;
}

/**
 * A record written with every save, in the same transaction as the client state: `take` is
 * called at the save's turn, and `landed` once the transaction has committed.
 */
export interface Rider {
  key: string;
  take(): { bytes: Uint8Array; landed?: () => void };
}

/**
 * Serialises saves so that they complete in call order. A save writes "client" (the
 * client's state when its turn comes), "history" and every rider, together. A failed save
 * fails only its own caller; the ones after it still run. Single records written through
 * `write` take their place in the same order.
 */
export class SaveChain {
  private tail: Promise<void> = Promise.resolve();
  private readonly riders = new Map<string, Rider>();

  constructor(
    private readonly store: Pick<Store, 'put'> & Partial<Pick<Store, 'putAll'>>,
    private readonly history: () => unknown,
  ) {}

  /** Adds a record to every later save (replacing a rider of the same key). */
  ride(rider: Rider): void {
    this.riders.set(rider.key, rider);
  }

  save(client: SavableClient): Promise<void> {
    return this.queue(async () => {
      const records: [string, Uint8Array][] = [
        ['client', client.save()],
        ['history', encode(this.history())],
      ];
      const taken = [...this.riders.values()].map((r) => {
        const t = r.take();
        records.push([r.key, t.bytes]);
        return t;
      });
      // One transaction where the store offers it: a page closed between the writes would
      // keep a client past a message the history does not have, or past envelopes the
      // outbox lost.
      if (this.store.putAll) await this.store.putAll(records);
      else for (const [k, bytes] of records) await this.store.put(k, bytes);
      for (const t of taken) t.landed?.();
    });
  }

  /** Writes one record, its bytes made when its turn comes. */
  write(key: string, bytes: () => Uint8Array): Promise<void> {
    return this.queue(() => this.store.put(key, bytes()));
  }

  private queue(task: () => Promise<void>): Promise<void> {
    const run = this.tail.then(task);
    this.tail = run.catch(() => undefined);
    return run;
  }
}
