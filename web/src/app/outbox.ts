// The persistent outbox: every envelope leaves through it. One flush runs at a time; a failed
// send blocks its mailbox for the rest of the run so envelopes to one mailbox leave in order,
// and the run is retried after 3 s, doubling up to 60 s.
import { hex } from './bytes';
import type { Delivery, OutboxEntry } from './types';

export const RETRY_BASE_MS = 3000;
export const RETRY_CAP_MS = 60000;
/** Refusals that will never succeed: the envelope is dropped instead of retried. */
export const DROP_KINDS = new Set(['badToken', 'notFound', 'tooLarge']);

export interface OutboxDeps {
  /** Sends one envelope; fails with the server's error (a `kind` field) or a transport error. */
  send(entry: OutboxEntry): Promise<unknown>;
  /** Writes the whole queue (the store record "outbox"); failures are the writer's to ignore. */
  persist(entries: OutboxEntry[]): void;
  /** After a run: the delivery state of every message tag seen in it. */
  settle(states: Map<string, Delivery>): Promise<void> | void;
  setTimer(fn: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
}

export class Outbox {
  private running: Promise<void> | null = null;
  private timer: unknown = null;
  /** Failed runs in a row. */
  attempts = 0;

  constructor(
    readonly entries: OutboxEntry[],
    private readonly deps: OutboxDeps,
  ) {}

  queue(entries: OutboxEntry[]): Promise<void> {
    if (entries.length === 0) return Promise.resolve();
    this.entries.push(...entries);
    this.deps.persist(this.entries);
    return this.flush();
  }

  /** Single flight: a flush asked for while one runs shares that run. */
  flush(): Promise<void> {
    if (!this.running) {
      this.running = this.walk().finally(() => {
        this.running = null;
      });
    }
    return this.running;
  }

  /** A tap on a failed message: start over from the first delay and send now. */
  retry(): Promise<void> {
    this.attempts = 0;
    return this.flush();
  }

  stop(): void {
    this.cancelTimer();
  }

  private cancelTimer(): void {
    if (this.timer !== null) {
      this.deps.clearTimer(this.timer);
      this.timer = null;
    }
  }

  private async walk(): Promise<void> {
    this.cancelTimer();
    const queue = this.entries;
    const blocked = new Set<string>();
    const failed = new Set<string>();
    // Entries before `held` stay queued (blocked or failed); envelopes queued while the
    // states are being saved are walked by this same run.
    let held = 0;
    while (held < queue.length) {
      const seen = new Set<string>();
      held = await this.pass(held, blocked, seen, failed);
      this.deps.persist(queue);
      if (seen.size) await this.settle(seen, failed);
    }
    if (queue.length) {
      const delay = Math.min(RETRY_CAP_MS, RETRY_BASE_MS * 2 ** this.attempts);
      this.attempts += 1;
      this.timer = this.deps.setTimer(() => {
        this.timer = null;
        void this.flush();
      }, delay);
    } else {
      this.attempts = 0;
    }
  }

  /** Sends every entry from index `i` on; returns the number of entries left in front. */
  private async pass(i: number, blocked: Set<string>, seen: Set<string>, failed: Set<string>): Promise<number> {
    const queue = this.entries;
    while (i < queue.length) {
      const entry = queue[i];
      if (entry.msg) seen.add(entry.msg);
      const mailbox = hex(entry.to);
      if (blocked.has(mailbox)) {
        if (entry.msg) failed.add(entry.msg);
        i++;
        continue;
      }
      try {
        await this.deps.send(entry);
        queue.splice(queue.indexOf(entry), 1);
      } catch (error) {
        const kind = (error as { kind?: unknown } | null)?.kind;
        if (typeof kind === 'string' && DROP_KINDS.has(kind)) {
          queue.splice(queue.indexOf(entry), 1);
        } else {
          blocked.add(mailbox);
          if (entry.msg) failed.add(entry.msg);
          i++;
        }
      }
    }
    return i;
  }

  private async settle(seen: Set<string>, failed: Set<string>): Promise<void> {
    const states = new Map<string, Delivery>();
    for (const tag of seen) {
      const left = this.entries.some((e) => e.msg === tag);
      states.set(tag, !left ? 'sent' : failed.has(tag) ? 'failed' : 'sending');
    }
    try {
      await this.deps.settle(states);
    } catch (error) {
      console.warn('outbox: delivery states not saved', error);
    }
  }
}
