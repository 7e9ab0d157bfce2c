// Group operations for the views: create, rename, add and remove members, leave.
import { state, setState } from './state';
import { client, rt } from './runtime';
import { save } from './backup';
import { addNotice, dropChat, ensureChat, openChat } from './chats';
import { claimed } from './claims';
import { fileNewChat, ownDevicePackages, START_ERRORS } from './conversation';
import { refreshGroup } from './receive';
import { queueEnvelopes, revokeTokens } from './outputs';
import type { JsAccount, JsPackage, SendResult } from './core';
import type { JsMember } from '../core/types';
import { codePoints } from './text';

export const GROUP_LIMIT = 50;
export const TITLE_MAX = 64;

/** A title as the core keeps it: runs of white space made one space, none at the ends. */
export function normaliseTitle(title: string): string {
  return title.split(/\s+/u).filter(Boolean).join(' ');
}

/** Up to 64 characters, counted as the core counts them (code points, so an emoji is one). */
export function titleFits(title: string): boolean {
  return title.length > 0 && codePoints(title) <= TITLE_MAX;
}

interface GroupOps {
  createGroup(title: string, members: JsMember[], me: JsAccount, mine: JsPackage[]): SendResult;
  addMembers(chatId: string, members: JsMember[]): SendResult;
  removeMember(chatId: string, username: string): SendResult;
  rename(chatId: string, title: string): Parameters<typeof queueEnvelopes>[0];
  leave(chatId: string): { outgoing: Parameters<typeof queueEnvelopes>[0]; revoke?: Uint8Array };
}

const ops = () => client() as unknown as GroupOps;

/** Usernames from a typed list: lower-cased, split at spaces, commas and semicolons, one "@" dropped, no own name, no repeats. */
export function parseMembers(text: string, me: string): string[] {
  const out: string[] = [];
  for (const part of text.toLowerCase().split(/[\s,;]+/)) {
    const name = part.replace(/^@/, '');
    if (name && name !== me && !out.includes(name)) out.push(name);
  }
  return out;
}

export class MemberFailed extends Error {
  constructor(
    readonly member: string,
    readonly kind: unknown,
  ) {
    super('member failed');
  }
}

/** An account with freshly claimed key packages for all its devices; a failure names the member. */
export async function resolve(name: string): Promise<JsMember> {
  try {
    const account = (await rt().wire('anon', 'frameLookup', name)).account as JsAccount;
    const packages = ((await rt().wire('anon', 'frameClaimKeyPackages', name, undefined)).packages ?? []) as JsPackage[];
    return { account, packages } as unknown as JsMember;
  } catch (error) {
    throw new MemberFailed(name, (error as { kind?: unknown } | null)?.kind);
  }
}

/** Shows a failed group or circle operation: the member's lookup failure, "busy", or the fallback. */
export function failed(error: unknown, fallback: 'cantStart' | 'groupBusy' = 'cantStart'): void {
  if (error instanceof MemberFailed) {
    const key = (typeof error.kind === 'string' && START_ERRORS[error.kind]) || 'cantStart';
    setState('error', { key, vars: { name: error.member } });
  } else if (error instanceof Error && error.message === 'busy') setState('error', { key: 'groupBusy' });
  else setState('error', { key: fallback, vars: { name: '' } });
}

/** Creates a group and opens it; true when it was made. */
export async function createGroup(title: string, names: string[]): Promise<boolean> {
  setState('error', null);
  const t = normaliseTitle(title);
  if (!titleFits(t)) return setState('error', { key: 'groupNeedsTitle' }), false;
  if (!names.length) return setState('error', { key: 'groupNeedsMembers' }), false;
  // The creator is the 50th account: 49 named members are the most.
  if (names.length >= GROUP_LIMIT) return setState('error', { key: 'groupTooBig', vars: { n: String(GROUP_LIMIT) } }), false;
  try {
    const members: JsMember[] = [];
    for (const name of names) members.push(await resolve(name));
    const me = (await rt().wire('anon', 'frameLookup', state.me)).account as JsAccount;
    const mine = await ownDevicePackages(me);
    const id = await fileNewChat(ops().createGroup(t, members, me, mine), (chatId) => {
      ensureChat(chatId, { title: t, fingerprints: [], request: false });
      refreshGroup(chatId);
      addNotice(chatId, 'noticeYouCreated');
    });
    openChat(id);
    return true;
  } catch (error) {
    console.warn('could not create the group', error);
    failed(error);
    return false;
  }
}

export async function renameGroup(chatId: string, title: string): Promise<void> {
  setState('error', null);
  const t = normaliseTitle(title);
  try {
    if (!titleFits(t)) throw new Error('bad title');
    queueEnvelopes(ops().rename(chatId, t));
    refreshGroup(chatId);
    await save();
  } catch {
    setState('error', { key: 'groupNeedsTitle' });
  }
}

export async function addMembers(chatId: string, names: string[]): Promise<void> {
  setState('error', null);
  const chat = state.chats[chatId];
  if (!chat) return;
  const fresh = names.filter((n) => !(chat.members ?? []).includes(n));
  if (!fresh.length) return;
  // `members` are the other accounts; with this one they may reach 50, not pass it.
  if ((chat.members?.length ?? 0) + fresh.length >= GROUP_LIMIT) {
    setState('error', { key: 'groupTooBig', vars: { n: String(GROUP_LIMIT) } });
    return;
  }
  try {
    const members: JsMember[] = [];
    for (const name of fresh) members.push(await resolve(name));
    await claimed(chatId, () => ops().addMembers(chatId, members));
    refreshGroup(chatId);
    for (const name of fresh) addNotice(chatId, 'noticeYouAdded', { name });
    await save();
  } catch (error) {
    console.warn('could not add members', error);
    failed(error);
  }
}

/** Whether an account is still among the chat's members, as the core has them. */
export function inGroup(chatId: string, name: string): boolean {
  try {
    return !!client().chats().find((c) => c.id === chatId)?.contacts?.some((m) => m.username === name);
  } catch {
    return false;
  }
}

export async function removeMember(chatId: string, name: string): Promise<void> {
  setState('error', null);
  try {
    await claimed(chatId, () => ops().removeMember(chatId, name), () => inGroup(chatId, name));
    refreshGroup(chatId);
    addNotice(chatId, 'noticeYouRemoved', { name });
    await save();
  } catch {
    setState('error', { key: 'groupBusy' });
  }
}

export async function leaveGroup(chatId: string): Promise<void> {
  try {
    const result = ops().leave(chatId);
    try {
      queueEnvelopes(result.outgoing);
    } catch {
      // the others notice later
    }
    revokeTokens(result.revoke).catch(() => undefined);
  } catch (error) {
    console.warn('could not leave cleanly', error);
  }
  dropChat(chatId);
  await save();
}

