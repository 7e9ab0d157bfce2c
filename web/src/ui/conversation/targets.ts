// The conversation's reply and edit targets and the message to jump to.
import { createSignal } from 'solid-js';
import type { Message } from '../../app/types';

export const [replyTarget, setReplyTarget] = createSignal<Message | null>(null);
export const [editTarget, setEditTarget] = createSignal<Message | null>(null);
export const [jumpTarget, setJumpTarget] = createSignal<string | null>(null);

export function clearTargets(): void {
  setReplyTarget(null);
  setEditTarget(null);
}
