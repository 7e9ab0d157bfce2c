import { encode } from './json';
import type { Store } from './vault';

export interface SavableClient {
  save(): Uint8Array;
}

/**
 * Serialises saves so that they complete in call order. A save writes "client" (the
 * client's state when its turn comes) and "history", together. A failed save fails only its own
 * caller; the ones after it still run.
 */
export class SaveChain {
  private tail: Promise<void> = Promise.resolve();

  constructor(
    private readonly store: Pick<Store, 'put'> & Partial<Pick<Store, 'putAll'>>,
    private readonly history: () => unknown,
  ) {}

  save(client: SavableClient): Promise<void> {
    const run = this.tail.then(async () => {
      // One transaction where the store offers it: a page closed between the two writes
      // would keep a client past a message the history does not have.
      if (this.store.putAll) {
        await this.store.putAll([
          ['client', client.save()],
          ['history', encode(this.history())],
        ]);
        return;
      }
      await this.store.put('client', client.save());
      await this.store.put('history', encode(this.history()));
    });
    this.tail = run.catch(() => undefined);
    return run;
  }
}
