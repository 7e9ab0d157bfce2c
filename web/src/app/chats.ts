// The chats of the application state: creating, reopening and merging chats, appending
// messages and notices, and applying received content items.
import { produce } from 'solid-js/store';
import type { MessageKey, Vars } from '../i18n';
import { state, setState } from './state';
import { localId } from './runtime';
import { dropDraft, moveDraft } from './drafts';
import type { JsContent } from './core';
import type { Chat, Message } from './types';

/** A received edit counts only if made within 48 hours and a minute of the message. */
export const EDIT_RECEIVE_MS = 172860000;
/** Own messages can be edited for 48 hours. */
export const EDIT_OWN_MS = 172800000;
/** A typing signal older than this is stale. */
export const TYPING_FRESH_MS = 8000;

export interface NewChat {
  title: string;
  fingerprints?: string[];
  request: boolean;
  group?: { owner: string };
  members?: string[];
  circle?: string;
}

export function toFront(id: string): void {
  setState('order', (order) => [id, ...order.filter((x) => x !== id)]);
}

/** Reopens a closed chat or creates a missing one; either way it moves to the front. */
export function ensureChat(id: string, init: NewChat): void {
  const existing = state.chats[id];
  if (existing) {
    if (existing.closed) setState('chats', id, { closed: false, request: init.request });
  } else {
    const chat: Chat = {
      id,
      title: init.title,
      fingerprints: init.fingerprints ?? [],
      messages: [],
      unread: 0,
      request: init.request,
    };
    if (init.group) chat.group = init.group;
    if (init.members) chat.members = init.members;
    if (init.circle) chat.circle = init.circle;
    setState('chats', id, chat);
  }
  toFront(id);
}

/** Drops a chat, and its draft, from the state (the core's side is the caller's). */
export function dropChat(id: string): void {
  dropDraft(id);
  setState(
    produce((s) => {
      delete s.chats[id];
      s.order = s.order.filter((x) => x !== id);
      if (s.active === id) s.active = null;
    }),
  );
}

/** The old chat's messages, unread count and draft move into the new one, which takes its place. */
export function mergeChat(oldId: string, newId: string): void {
  const old = state.chats[oldId];
  if (!old || oldId === newId || !state.chats[newId]) return;
  const wasOpen = state.active === oldId;
  setState(
    produce((s) => {
      const target = s.chats[newId];
      target.messages = [...s.chats[oldId].messages, ...target.messages];
      target.unread += s.chats[oldId].unread;
    }),
  );
  moveDraft(oldId, newId);
  dropChat(oldId);
  if (wasOpen) setState('active', newId);
}

export function pageHidden(): boolean {
  try {
    return document.visibilityState === 'hidden' || !document.hasFocus();
  } catch {
    return false;
  }
}

/** Appends a message, creating the chat (titled by the sender) when unknown. */
export function appendMessage(chatId: string, message: Message): void {
  if (!state.chats[chatId]) ensureChat(chatId, { title: message.from, request: false });
  const countIt = !message.mine && !message.notice && (state.active !== chatId || documentHidden());
  setState(
    'chats',
    chatId,
    produce((chat) => {
      chat.messages.push(message);
      if (countIt) chat.unread += 1;
    }),
  );
  toFront(chatId);
}

function documentHidden(): boolean {
  try {
    return document.visibilityState === 'hidden';
  } catch {
    return false;
  }
}

export function addNotice(chatId: string, key: MessageKey, vars?: Vars): void {
  if (!state.chats[chatId]) return;
  setState(
    'chats',
    chatId,
    produce((chat) => {
      chat.messages.push({ id: localId(), from: '', text: '', sentAt: Date.now(), mine: false, notice: { key, vars } });
    }),
  );
}

function findMessage(chat: Chat | undefined, id: string): Message | undefined {
  return chat?.messages.find((m) => m.id === id);
}

/** Sets (`on`) or withdraws one account's reaction; an emptied emoji disappears. */
export function setReaction(message: Message, emoji: string, who: string, on: boolean): void {
  const reactions = { ...(message.reactions ?? {}) };
  const list = (reactions[emoji] ?? []).filter((n) => n !== who);
  if (on) list.push(who);
  if (list.length) reactions[emoji] = list;
  else delete reactions[emoji];
  message.reactions = reactions;
}

/**
 * Applies one received content item from `from` in chat `chatId`; returns true when a new
 * message arrived from someone else (the caller notifies).
 */
export function applyContent(chatId: string, from: string, content: JsContent, now = Date.now()): boolean {
  const chat = state.chats[chatId];
  const mine = from === state.me;
  switch (content.type) {
    case 'message': {
      if (findMessage(chat, content.id)) return false;
      const message: Message = { id: content.id, from, text: content.text, sentAt: content.sentAt, mine };
      if (content.replyTo != null) message.replyTo = content.replyTo;
      if (content.attachment != null) message.attachment = content.attachment;
      appendMessage(chatId, message);
      if (state.chats[chatId].typing?.[from] !== undefined) {
        setState('chats', chatId, 'typing', produce((t) => void delete t![from]));
      }
      return !mine;
    }
    case 'react':
      if (!findMessage(chat, content.target)) return false;
      setState(
        'chats',
        chatId,
        'messages',
        (m) => m.id === content.target,
        produce((m) => setReaction(m, content.emoji, from, content.on)),
      );
      return false;
    case 'edit': {
      const target = findMessage(chat, content.target);
      if (!target || target.from !== from || content.editedAt - target.sentAt >= EDIT_RECEIVE_MS) return false;
      setState('chats', chatId, 'messages', (m) => m.id === content.target, { text: content.text, edited: content.editedAt });
      return false;
    }
    case 'delete': {
      const target = findMessage(chat, content.target);
      if (!target || target.from !== from) return false;
      setState('chats', chatId, 'messages', (list) => list.filter((m) => m.id !== content.target));
      return false;
    }
    case 'typing':
      if (mine || !chat || now - content.at >= TYPING_FRESH_MS) return false;
      setState('chats', chatId, 'typing', (t) => ({ ...(t ?? {}), [from]: now }));
      return false;
    case 'read': {
      const target = findMessage(chat, content.upTo);
      if (!target) return false;
      if (mine) setState('chats', chatId, 'unread', 0);
      else if ((chat!.readUpTo?.[from] ?? -1) < target.sentAt) {
        setState('chats', chatId, 'readUpTo', (r) => ({ ...(r ?? {}), [from]: target.sentAt }));
      }
      return false;
    }
  }
  return false;
}

export function openChat(id: string | null): void {
  setState({ active: id, error: null });
  if (id && state.chats[id]) setState('chats', id, 'unread', 0);
}
