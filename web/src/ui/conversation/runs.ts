// How the message list groups and windows its messages.
import type { Chat, Message } from '../../app/types';

export const RUN_GAP_MS = 300000;
export const WINDOW_STEP = 120;
export const LOAD_SLACK_PX = 120;
export const TYPING_SHOWN_MS = 6000;

function continues(prev: Message | undefined, m: Message | undefined): boolean {
  return (
    !!prev &&
    !!m && !prev.notice && !m.notice && prev.mine === m.mine && prev.from === m.from && m.sentAt - prev.sentAt < RUN_GAP_MS
  );
}

export interface RunMark {
  first: boolean;
  last: boolean;
}

export function runMarks(list: Message[]): RunMark[] {
  return list.map((m, i) => ({ first: !continues(list[i - 1], m), last: !continues(m, list[i + 1]) }));
}

/** The rendered slice: the newest `size` messages. */
export function windowStart(total: number, size: number): number {
  return Math.max(0, total - size);
}

/** The window that shows the message at `index` with 10 older ones. */
export function windowFor(total: number, size: number, index: number): number {
  return Math.max(size, total - index + 10);
}

export function readByAnyone(chat: Chat, m: Message, receipts: boolean): boolean {
  return receipts && Object.values(chat.readUpTo ?? {}).some((t) => t >= m.sentAt);
}

export function typingMembers(chat: Chat, now: number): string[] {
  return Object.entries(chat.typing ?? {})
    .filter(([, at]) => now - at < TYPING_SHOWN_MS)
    .map(([name]) => name);
}
