/**
 * Runs tasks one at a time in the order they were queued. A task that fails is logged; the
 * chain goes on with the next one.
 */
export class TaskChain {
  private tail: Promise<unknown> = Promise.resolve();

  constructor(private readonly log: (message: string, error: unknown) => void = (m, e) => console.warn(m, e)) {}

  run<T>(task: () => Promise<T> | T): Promise<T | undefined> {
    const result = this.tail.then(task).catch((error: unknown) => {
      this.log('task failed', error);
      return undefined;
    });
    this.tail = result;
    return result;
  }

  /** Settles once everything queued so far has run. */
  idle(): Promise<void> {
    return this.tail.then(() => undefined);
  }
}
