// The persistent outbox: every envelope leaves through it. One flush runs at a time; a failed
// send blocks its mailbox for the rest of the run so envelopes to one mailbox leave in order,
// and the run is retried after 3 s, doubling up to 60 s.
//
// An envelope leaves only once the client state that made it is on disk, together with the
// outbox that holds it (one transaction, see `snapshot`). Sent earlier, a page that dies
// before that save would start again from the older state and seal its next message under
// the same key as the envelope already out, which the recipient must refuse as a replay; saved
// apart, a page that dies between the two writes would keep a message that never leaves.
import { hex } from './bytes';
import type { Delivery, OutboxEntry } from './types';

export const RETRY_BASE_MS = 3000;
export const RETRY_CAP_MS = 60000;
/** Refusals that will never succeed: the envelope is dropped instead of retried. */
export const DROP_KINDS = new Set(['badToken', 'notFound', 'tooLarge']);

export interface OutboxDeps {
  /** Sends one envelope; fails with the server's error (a `kind` field) or a transport error. */
  send(entry: OutboxEntry): Promise<unknown>;
  /** Registers send-token hashes (an envelope's `register`) with the server. */
  register(hashes: Uint8Array): Promise<unknown>;
  /**
   * Writes the queue (the store record "outbox") in order with the saves; failures are the
   * writer's to ignore. `entries` is read when the write's turn comes.
   */
  persist(entries: () => OutboxEntry[]): void;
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
  /** Entries not yet saved with the client state that made them. */
  private readonly unsaved = new Set<OutboxEntry>();
  /** Entries waiting for their send tokens to be registered. */
  private readonly gated = new Set<OutboxEntry>();
  /** Entries became sendable while a run was ending: run again. */
  private again = false;
  private stopped = false;

  constructor(
    readonly entries: OutboxEntry[],
    private readonly deps: OutboxDeps,
  ) {}

  /**
   * Adds envelopes the core has just made; they leave once the next save has landed, so the
   * caller saves next. With a `gate` (the registration of their send tokens) they also wait
   * for it, and are dropped if it fails; entries carrying `register` keep it until then, so a
   * save made meanwhile writes what is still to register. Call it right after the core call,
   * before any wait.
   */
  add(entries: OutboxEntry[], gate?: Promise<unknown>): void {
    if (entries.length === 0) return;
    this.entries.push(...entries);
    for (const e of entries) this.unsaved.add(e);
    if (!gate) return;
    for (const e of entries) this.gated.add(e);
    gate.then(
      () => {
        for (const e of entries) {
          this.gated.delete(e);
          delete e.register;
        }
        this.kick();
      },
      () => {
        for (const e of entries) {
          this.gated.delete(e);
          this.unsaved.delete(e);
          const at = this.entries.indexOf(e);
          if (at >= 0) this.entries.splice(at, 1);
        }
        this.deps.persist(() => this.durable());
      },
    );
  }

  /**
   * The whole queue for a save of the client state; `landed` (once that save is on disk)
   * lets the envelopes in it leave.
   */
  snapshot(): { entries: OutboxEntry[]; landed: () => void } {
    const entries = [...this.entries];
    return {
      entries,
      landed: () => {
        let freed = false;
        for (const e of entries) freed = this.unsaved.delete(e) || freed;
        if (freed) this.kick();
      },
    };
  }

  /** What may be written on its own: envelopes whose client state is already saved. */
  private durable(): OutboxEntry[] {
    return this.entries.filter((e) => !this.unsaved.has(e));
  }

  private ready(e: OutboxEntry): boolean {
    return !this.unsaved.has(e) && !this.gated.has(e);
  }

  private kick(): void {
    if (this.stopped) return;
    if (this.running) this.again = true;
    else void this.flush();
  }

  /** Single flight: a flush asked for while one runs shares that run. */
  flush(): Promise<void> {
    if (!this.running) {
      this.running = this.walk().finally(() => {
        this.running = null;
        if (this.again) {
          this.again = false;
          void this.flush();
        }
      });
    }
    return this.running;
  }

  /** A tap on a failed message: start over from the first delay and send now. */
  retry(): Promise<void> {
    this.attempts = 0;
    return this.flush();
  }

  /** The tab stood aside: no more runs of its own accord. */
  stop(): void {
    this.stopped = true;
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
    const waiting = new Set<string>();
    const failed = new Set<string>();
    // Entries before `held` stay queued (blocked, failed or not yet saved); envelopes queued
    // while the states are being saved are walked by this same run.
    let held = 0;
    while (held < queue.length) {
      const seen = new Set<string>();
      held = await this.pass(held, blocked, waiting, seen, failed);
      this.deps.persist(() => this.durable());
      if (seen.size) await this.settle(seen, failed);
    }
    // Only failures wait for the retry timer; envelopes waiting for their save leave when it lands.
    if (blocked.size && queue.length) {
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
  private async pass(i: number, blocked: Set<string>, waiting: Set<string>, seen: Set<string>, failed: Set<string>): Promise<number> {
    const queue = this.entries;
    while (i < queue.length) {
      const entry = queue[i];
      if (entry.msg) seen.add(entry.msg);
      const mailbox = hex(entry.to);
      if (!this.ready(entry) || waiting.has(mailbox)) {
        // Not sendable yet: later envelopes to its mailbox wait behind it, without failing.
        waiting.add(mailbox);
        i++;
        continue;
      }
      if (blocked.has(mailbox)) {
        if (entry.msg) failed.add(entry.msg);
        i++;
        continue;
      }
      try {
        // Saved before its registration finished (the page was closed): register again first.
        if (entry.register) await this.registerAgain(entry.register);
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

  /** Registers hashes left over from an earlier run, and clears them from every entry holding them. */
  private async registerAgain(hashes: Uint8Array): Promise<void> {
    await this.deps.register(hashes);
    const key = hex(hashes);
    for (const e of this.entries) if (e.register && hex(e.register) === key) delete e.register;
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
