// Deliveries, one at a time on the receive chain: decrypt, send what the core replies, apply
// the events, learn devices the core lacks mailboxes for, save, and only then acknowledge.
import { state, setState } from './state';
import { client, later, live, localId, rt } from './runtime';
import { claimed } from './claims';
import { inGroup } from './groups';
import { checkLinks } from './devices';
import { acceptCircles, receivedJoinRequest, receivedKeys } from './circles';
import { save } from './backup';
import { addNotice, appendMessage, applyContent, dropChat, ensureChat, mergeChat } from './chats';
import { notify } from './notify';
import { publishKeyPackages, revokeTokens, sendOutputs } from './outputs';
import type { CoreEvent, JsAccount, Received, SendResult } from './core';

export function queueDelivery(id: number, intake: boolean, payload: Uint8Array): Promise<unknown> {
  return rt().receive.run(() => receiveTask(id, intake, payload));
}

export async function receiveTask(id: number, intake: boolean, payload: Uint8Array): Promise<void> {
  const r = rt();
  let result: Received | undefined;
  try {
    result = client().receive(payload);
  } catch (error) {
    console.warn('dropped an undecryptable envelope', error);
  }
  if (result) {
    // The replies are queued and the events applied before anything is awaited: a save made
    // meanwhile (for another reason) must not write the client past this delivery while the
    // history lacks what it brought, since the delivery cannot be read a second time.
    const replies = sendOutputs(result).catch((error: unknown) => console.warn('reply not sent', error));
    const handled = Promise.all((result.events ?? []).map((event) => handleEvent(event, intake)));
    await replies;
    await handled;
    await learnMissing();
  }
  // Saved before the acknowledgement: a delivery acknowledged but not saved would be lost.
  await save();
  await r.wire('home', 'frameAck', [id]);
}

export async function learnMissing(): Promise<void> {
  const r = rt();
  for (const name of client().missingAccounts()) {
    try {
      const reply = await r.wire('anon', 'frameLookup', name);
      await sendOutputs(client().learn(reply.account as JsAccount));
    } catch (error) {
      console.warn('could not learn devices of ' + name, error);
    }
  }
}

function circleTitle(): string | undefined {
  try {
    const fn = rt().core.circleTitle;
    return typeof fn === 'function' ? (fn as () => string)() : undefined;
  } catch {
    return undefined;
  }
}

async function joined(event: Extract<CoreEvent, { type: 'joined' }>, intake: boolean): Promise<void> {
  const members = event.members ?? [];
  const fingerprints = members.map((m) => m.fingerprint);
  if (event.group) {
    const circle = event.group.title === circleTitle();
    const wasClosed = state.chats[event.chatId]?.closed;
    ensureChat(event.chatId, {
      title: circle ? event.group.owner : event.group.title,
      fingerprints,
      request: true,
      group: circle ? undefined : { owner: event.group.owner },
      circle: circle ? event.group.owner : undefined,
      members: members.map((m) => m.username),
    });
    refreshGroup(event.chatId);
    if (circle) await acceptCircles();
    else if (wasClosed) addNotice(event.chatId, 'noticeAddedBack');
  } else {
    const title = members.length ? members.map((m) => m.username).join(', ') : state.me;
    const previous =
      fingerprints.length === 1
        ? state.order.find((id) => {
            const c = state.chats[id];
            return id !== event.chatId && c && !c.request && !c.group && !c.circle &&
              c.fingerprints.length === 1 && c.fingerprints[0] === fingerprints[0];
          })
        : undefined;
    if (previous) {
      // The contact re-keyed the chat (a restored or re-linked account): it replaces the old one.
      ensureChat(event.chatId, { title, fingerprints, request: false });
      await mergeInto(previous, event.chatId);
      try {
        // Not awaited: the next events of this delivery are applied at once.
        sendOutputs(client().accept(event.chatId)).catch(() => undefined);
      } catch {
        // the contact's next message accepts it again
      }
    } else {
      ensureChat(event.chatId, { title, fingerprints, request: intake || fingerprints.length > 0 });
    }
  }
  publishKeyPackages(1).catch(() => undefined);
}

/** Merges an old chat into a new one and forgets the old one in the core. */
export async function mergeInto(oldId: string, newId: string): Promise<void> {
  mergeChat(oldId, newId);
  let hash: Uint8Array | null | undefined;
  try {
    hash = client().forget(oldId);
  } catch {
    return;
  }
  revokeTokens(hash).catch(() => undefined);
}

/** Title, owner, members and fingerprints of a group or circle chat, as the core has them. */
export function refreshGroup(chatId: string): void {
  const local = state.chats[chatId];
  let info;
  try {
    info = client().chats().find((c) => c.id === chatId);
  } catch {
    return;
  }
  if (!local || !info?.group) return;
  const members = (info.contacts ?? []).map((m) => m.username);
  const fingerprints = (info.contacts ?? []).map((m) => m.fingerprint);
  if (local.circle) {
    setState('chats', chatId, { members, fingerprints });
    return;
  }
  const renamed = !!local.group && local.title !== info.group.title;
  setState('chats', chatId, { title: info.group.title, group: { owner: info.group.owner }, members, fingerprints });
  if (renamed) addNotice(chatId, 'noticeRenamed', { title: info.group.title });
}

/** The most a leaver's removal waits, so that the remaining devices do not all claim at once. */
export const LEAVER_DELAY_MS = 3000;

/** Notes a member who announced leaving, with the chat, so that the note outlives a restart. */
function noteLeaving(chatId: string, username: string): void {
  const leaving = state.chats[chatId]?.leaving ?? [];
  if (state.chats[chatId] && !leaving.includes(username)) setState('chats', chatId, 'leaving', [...leaving, username]);
}

/** Drops a leaver's note once their removal is applied; true when there was one. */
function clearLeaving(chatId: string, username: string): boolean {
  const leaving = state.chats[chatId]?.leaving;
  if (!leaving?.includes(username)) return false;
  const rest = leaving.filter((name) => name !== username);
  setState('chats', chatId, 'leaving', rest.length ? rest : undefined);
  return true;
}

/**
 * A member announced leaving: after a random wait, one of the remaining devices removes them
 * under a claim. Whoever comes later finds them gone and claims nothing.
 */
function removeLeaver(chatId: string, username: string): void {
  later(() => {
    if (!live()) return;
    const remove = () => {
      const result = (client() as unknown as RemoveOps).removeMember(chatId, username);
      // Cleared before the claimed change is saved: this device's own commit does not come
      // back to it as a members event.
      clearLeaving(chatId, username);
      return result;
    };
    claimed(chatId, remove, () => inGroup(chatId, username))
      .then(() => refreshGroup(chatId))
      .catch((error: unknown) => console.warn('could not remove a member who left', error));
  }, Math.random() * LEAVER_DELAY_MS);
}

/**
 * At the start: leavers noted before a restart are removed as if they had just left (their
 * wait went with the page); a note for someone the group no longer has is dropped.
 */
export function resumeLeavers(): void {
  for (const chatId of Object.keys(state.chats)) {
    for (const name of [...(state.chats[chatId]?.leaving ?? [])]) {
      if (inGroup(chatId, name)) removeLeaver(chatId, name);
      else clearLeaving(chatId, name);
    }
  }
}

interface RemoveOps {
  removeMember(chatId: string, username: string): SendResult;
}

export async function handleEvent(event: CoreEvent, intake: boolean): Promise<void> {
  switch (event.type) {
    case 'joined':
      return joined(event, intake);
    case 'accepted':
      if (state.chats[event.chatId]) setState('chats', event.chatId, 'request', false);
      return;
    case 'message': {
      const mine = event.from === state.me;
      appendMessage(event.chatId, { id: localId(event.sentAt), from: event.from, text: event.text, sentAt: event.sentAt, mine });
      if (!mine) notify(event.from);
      return;
    }
    case 'content':
      if (applyContent(event.chatId, event.from, event.content)) notify(event.from);
      return;
    case 'left':
      if (event.username === state.me) dropChat(event.chatId);
      else {
        noteLeaving(event.chatId, event.username);
        addNotice(event.chatId, 'noticeLeft', { name: event.username });
        removeLeaver(event.chatId, event.username);
      }
      return;
    case 'removed':
      if (state.chats[event.chatId]) {
        addNotice(event.chatId, 'noticeRemovedYou', { by: event.by });
        setState('chats', event.chatId, { closed: true, request: false });
      }
      return;
    case 'updated':
      refreshGroup(event.chatId);
      checkLinks();
      return;
    case 'keys':
      receivedKeys(event.chatId, event.from, event.keys ?? []);
      return;
    case 'joinRequest':
      return receivedJoinRequest(event.username, event.fingerprint);
    case 'members':
      refreshGroup(event.chatId);
      for (const name of event.added ?? []) {
        addNotice(event.chatId, event.by === state.me ? 'noticeYouAdded' : 'noticeAdded', { name, by: event.by });
      }
      for (const name of event.removed ?? []) {
        if (clearLeaving(event.chatId, name)) continue;
        addNotice(event.chatId, event.by === state.me ? 'noticeYouRemoved' : 'noticeRemoved', { name, by: event.by });
      }
      return;
    default:
      return;
  }
}
