// The chat list's query: which chats pass the filter, the "start a chat" offer and the
// message search.
import type { Chat, Message } from '../../app/types';
import { displayTitle, summary } from './format';

export type Filter = 'all' | 'unread' | 'groups';
export const MAX_RESULTS = 40;
const USERNAME = /^[a-z][a-z0-9_]{2,31}$/;

export function normaliseQuery(text: string): string {
  return text.trim().toLowerCase().replace(/^@/, '');
}

export function listed(chats: Chat[], filter: Filter, query: string): { requests: Chat[]; others: Chat[] } {
  const visible = chats.filter((c) => !c.circle);
  const pass = (c: Chat) =>
    (filter === 'all' || (filter === 'unread' ? c.unread > 0 : !!c.group)) &&
    displayTitle(c).toLowerCase().includes(query);
  return { requests: visible.filter((c) => c.request), others: visible.filter((c) => !c.request && pass(c)) };
}

/** The username to offer a new chat with, or null. */
export function offerChat(chats: Chat[], query: string, me: string): string | null {
  if (!USERNAME.test(query) || query === me) return null;
  return chats.some((c) => !c.group && c.title === query) ? null : query;
}

export interface Found {
  chat: Chat;
  message: Message;
}

/** Messages whose summary holds the query, newest first, at most 40; none below 2 characters. */
export function searchMessages(chats: Chat[], query: string): Found[] {
  if (query.length < 2) return [];
  const found: Found[] = [];
  for (const chat of chats) {
    if (chat.circle) continue;
    for (const message of chat.messages) {
      if (!message.notice && summary(message).toLowerCase().includes(query)) found.push({ chat, message });
    }
  }
  return found.sort((a, b) => b.message.sentAt - a.message.sentAt).slice(0, MAX_RESULTS);
}
