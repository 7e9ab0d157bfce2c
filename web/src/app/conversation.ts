// What a user does in chats: start one by name or link, accept, delete, send, edit, delete
// for everyone or for me, react, typing signals, read receipts, retry, the problem report.
import { produce } from 'solid-js/store';
import { state, setState } from './state';
import { client, hex, randomHex, rt } from './runtime';
import { save } from './backup';
import { appendMessage, dropChat, ensureChat, EDIT_OWN_MS, openChat, setReaction } from './chats';
import { mergeInto } from './receive';
import { leaveGroup } from './groups';
import { queueEnvelopes, revokeTokens, sendOutputs } from './outputs';
import { normaliseName, deviceLabel } from './label';
import { translate } from '../i18n';
import type { JsAccount, JsContent, JsPackage, SendResult } from './core';
import type { Attachment, Chat, Delivery } from './types';

export const SUPPORT = 'ostrelo';
export const TYPING_GAP_MS = 4000;
/** The longest message or edit text the core takes, in code points; the composer holds no more. */
export const MESSAGE_MAX = 4096;

export const START_ERRORS: Record<string, 'noOne' | 'noKeys' | 'rateLimited'> = {
  notFound: 'noOne',
  noKeyPackages: 'noKeys',
  rateLimited: 'rateLimited',
};

class Mismatch extends Error {}

/** One key package for each of this account's other devices; misses are skipped. */
export async function ownDevicePackages(me: JsAccount): Promise<JsPackage[]> {
  const mine = hex(client().deviceKey);
  const out: JsPackage[] = [];
  for (const device of me.devices ?? []) {
    if (hex(device.deviceKey) === mine) continue;
    try {
      const reply = await rt().wire('anon', 'frameClaimKeyPackages', me.username, device.deviceKey);
      const first = (reply.packages as JsPackage[] | undefined)?.[0];
      if (first) out.push(first);
    } catch {
      // a device without a package joins later
    }
  }
  return out;
}

/**
 * Files a chat the core has just made. Its local entry (`add`) comes first, before any wait:
 * every save from here on writes the group state and the entry together, so a page closed
 * at any point never restarts with a chat the core has and the chat list lacks. The save
 * then lands with the envelopes (which leave once the send tokens are registered). When the
 * registration fails, the chat is undone on both sides and the failure is the caller's.
 */
export async function fileNewChat(result: SendResult, add: (id: string) => void): Promise<string> {
  const id = result.chatId as string;
  add(id);
  const registered = sendOutputs(result);
  registered.catch(() => undefined);
  await save();
  try {
    await registered;
  } catch (error) {
    try {
      client().forget(id);
    } catch {
      // not in the core: nothing to undo there
    }
    dropChat(id);
    await save();
    throw error;
  }
  return id;
}

/** Starts (or opens) the direct chat with `input`; with `replace`, the new chat takes over that one. */
export async function startChat(input: string, expected?: string, replace?: string): Promise<void> {
  const name = normaliseName(input);
  if (!name) return;
  setState('error', null);
  if (name === state.me) {
    setState('error', { key: 'thatsYou' });
    return;
  }
  if (!replace) {
    const existing = state.order.find((id) => {
      const c = state.chats[id];
      return c && !c.group && !c.circle && c.title === name;
    });
    if (existing) {
      openChat(existing);
      return;
    }
  }
  const r = rt();
  try {
    const account = (await r.wire('anon', 'frameLookup', name)).account as JsAccount;
    if (expected && hex(account.rootKey) !== expected.toLowerCase()) throw new Mismatch();
    const packages = ((await r.wire('anon', 'frameClaimKeyPackages', name, undefined)).packages ?? []) as JsPackage[];
    const me = (await r.wire('anon', 'frameLookup', state.me)).account as JsAccount;
    const mine = await ownDevicePackages(me);
    let result;
    try {
      result = client().startChat(account, packages, me, mine, expected);
    } catch (error) {
      if (String((error as Error)?.message).startsWith('key mismatch')) throw new Mismatch();
      throw error;
    }
    const id = await fileNewChat(result, (chatId) =>
      ensureChat(chatId, { title: name, fingerprints: [hex(account.rootKey)], request: false }),
    );
    if (replace) {
      await mergeInto(replace, id);
      await save();
    } else openChat(id);
  } catch (error) {
    if (error instanceof Mismatch) {
      setState('error', { key: 'inviteMismatch', vars: { name } });
      return;
    }
    const kind = (error as { kind?: unknown } | null)?.kind;
    console.warn('could not start the chat', error);
    setState('error', { key: (typeof kind === 'string' && START_ERRORS[kind]) || 'cantStart', vars: { name } });
  }
}

/** A chat link waiting to be followed (from the address), taken once. */
export function openPendingLink(): void {
  const link = state.pendingChat;
  if (!link || state.phase !== 'ready') return;
  setState('pendingChat', null);
  void startChat(link.username, link.fingerprint);
}

export async function acceptRequest(chatId: string): Promise<void> {
  const result = client().accept(chatId);
  const sent = sendOutputs(result).catch(() => undefined);
  setState('chats', chatId, 'request', false);
  await save();
  await sent;
}

/** Deletes a chat: a group this account is still in is left, so its members stop sending here. */
export async function deleteChat(chatId: string): Promise<void> {
  const chat = state.chats[chatId];
  if (chat?.group && !chat.closed) return leaveGroup(chatId);
  let hash: Uint8Array | null | undefined;
  try {
    hash = client().forget(chatId);
  } catch {
    hash = null;
  }
  dropChat(chatId);
  await save();
  await revokeTokens(hash).catch(() => undefined);
}

/**
 * Encrypts a content item for a chat, queues it without a message tag, and saves: the local
 * change made before it and the client state it moved on go to disk together.
 */
async function sendItem(chatId: string, content: JsContent): Promise<void> {
  try {
    queueEnvelopes(client().sendContent(chatId, content));
  } finally {
    await save();
  }
}

/**
 * Sends to the open chat, or to `to` when given: an attachment finishing its upload after the
 * user moved on still goes to the chat it was picked in.
 */
export async function sendMessage(text: string, replyTo?: string | null, attachment?: Attachment | null, to?: string): Promise<boolean> {
  const chatId = to ?? state.active;
  const chat = chatId ? state.chats[chatId] : undefined;
  if (!chatId || !chat || chat.closed || (!text.trim() && !attachment)) return false;
  if (chat.request) await acceptRequest(chatId);
  const id = randomHex(16);
  const sentAt = Date.now();
  const content: JsContent = { type: 'message', id, text: text.trim(), sentAt, replyTo: replyTo ?? null, attachment: attachment ?? null };
  const outgoing = client().sendContent(chatId, content);
  queueEnvelopes(outgoing, chatId + '/' + id);
  appendMessage(chatId, {
    id,
    from: state.me,
    text: content.text,
    sentAt,
    mine: true,
    // With no one to send to (every other member gone, no other device of ours) nothing is
    // left to go out: it counts as sent at once rather than "sending" for good.
    delivery: outgoing.length ? 'sending' : 'sent',
    ...(replyTo ? { replyTo } : {}),
    ...(attachment ? { attachment } : {}),
  });
  await save();
  return true;
}

const CONTENT_ID = /^[0-9a-f]{32}$/;

export function canEdit(chatId: string, messageId: string, now = Date.now()): boolean {
  const m = state.chats[chatId]?.messages.find((x) => x.id === messageId);
  return !!m && m.mine && CONTENT_ID.test(m.id) && m.attachment?.kind !== 'voice' && now - m.sentAt < EDIT_OWN_MS;
}

export async function editMessage(chatId: string, messageId: string, text: string): Promise<void> {
  const m = state.chats[chatId]?.messages.find((x) => x.id === messageId);
  const next = text.trim();
  if (!m || !canEdit(chatId, messageId) || !next || next === m.text) return;
  const editedAt = Date.now();
  setState('chats', chatId, 'messages', (x) => x.id === messageId, { text: next, edited: editedAt });
  await sendItem(chatId, { type: 'edit', target: messageId, text: next, editedAt });
}

function removeLocally(chatId: string, messageId: string): void {
  setState('chats', chatId, 'messages', (list) => list.filter((m) => m.id !== messageId));
}

export async function deleteForEveryone(chatId: string, messageId: string): Promise<void> {
  removeLocally(chatId, messageId);
  await sendItem(chatId, { type: 'delete', target: messageId });
}

export async function deleteForMe(chatId: string, messageId: string): Promise<void> {
  removeLocally(chatId, messageId);
  await save();
}

export async function react(chatId: string, messageId: string, emoji: string): Promise<void> {
  const m = state.chats[chatId]?.messages.find((x) => x.id === messageId);
  if (!m || !CONTENT_ID.test(m.id)) return;
  const on = !(m.reactions?.[emoji] ?? []).includes(state.me);
  setState('chats', chatId, 'messages', (x) => x.id === messageId, produce((x) => setReaction(x, emoji, state.me, on)));
  await sendItem(chatId, { type: 'react', target: messageId, emoji, on });
}

/** At most one typing signal per 4 s for the page, never into a request, sent without the outbox. */
export function typing(now = Date.now()): void {
  const r = rt();
  const chatId = state.active;
  const chat = chatId ? state.chats[chatId] : undefined;
  if (!chatId || !chat || chat.request || chat.closed || now - r.lastTyping < TYPING_GAP_MS) return;
  r.lastTyping = now;
  try {
    const outgoing = client().sendContent(chatId, { type: 'typing', at: now });
    // Sent only once the client state it moved on is saved (see the outbox).
    save()
      .then(() => {
        for (const o of outgoing) r.wire('anon', 'frameSend', o.to, o.token ?? undefined, o.payload).catch(() => undefined);
      })
      .catch(() => undefined);
  } catch {
    // typing is best effort
  }
}

/** Sends a read receipt for the newest message from others in the open chat, once per message. */
export function sendReceipt(): void {
  const r = rt();
  const chatId = state.active;
  const chat = chatId ? state.chats[chatId] : undefined;
  if (!chatId || !chat || chat.request || !state.receipts || document.visibilityState === 'hidden') return;
  const newest = [...chat.messages].reverse().find((m) => !m.mine && !m.notice && CONTENT_ID.test(m.id));
  if (!newest || r.receiptSent.get(chatId) === newest.id) return;
  r.receiptSent.set(chatId, newest.id);
  sendItem(chatId, { type: 'read', upTo: newest.id, at: Date.now() }).catch(() => undefined);
}

export async function setReceipts(on: boolean): Promise<void> {
  setState('receipts', on);
  await save();
}

/** Applies the outbox's verdict to the messages it carried. */
export async function settleDeliveries(states: Map<string, Delivery>): Promise<void> {
  for (const [tag, delivery] of states) {
    const slash = tag.indexOf('/');
    const chatId = tag.slice(0, slash);
    const messageId = tag.slice(slash + 1);
    if (!state.chats[chatId]) continue;
    setState('chats', chatId, 'messages', (m) => m.id === messageId && m.mine, 'delivery', delivery);
  }
  await save();
}

export function retrySending(): void {
  void rt().outbox.retry();
}

export function inviteLink(origin: string): string {
  return `${origin}/app/#chat=${state.me}.${state.fingerprint}`;
}

/** The direct chat with the support account (the one a problem report goes to). */
export function isSupportChat(chat: Chat | undefined): boolean {
  return !!chat && !chat.group && !chat.circle && chat.title === SUPPORT;
}

/**
 * Opens the support chat with the report's opening words waiting for the composer, which puts
 * them in place of any draft that chat had.
 */
export async function reportProblem(): Promise<void> {
  setState('draft', translate('problemDraft', { device: deviceLabel() }));
  await startChat(SUPPORT);
  if (!isSupportChat(state.active ? state.chats[state.active] : undefined)) setState('draft', '');
}
