// Circles from the controller's side: asking to join someone's circle, admitting people to
// this account's own circle, declining and removing, accepting circle chats, and the two
// deliveries circles bring (post keys and join requests).
//
// The feed owns what circles show: the store of post keys, sealed posts and circle notices.
// It plugs in here with `connectCircleFeed`; everything the controller hands to it or asks of
// it goes through that one seam. Until a feed is connected, keys and requests are held and
// handed over when it connects.
import { produce } from 'solid-js/store';
import { state, setState } from './state';
import { client, hex, rt } from './runtime';
import { save } from './backup';
import { ensureChat } from './chats';
import { claimed } from './claims';
import { fileNewChat, ownDevicePackages } from './conversation';
import { failed, inGroup, MemberFailed, resolve } from './groups';
import { refreshGroup } from './receive';
import { queueEnvelopes, sendOutputs } from './outputs';
import type { JsAccount, JsPackage, Outgoing, SendResult } from './core';
import type { JsMember } from '../core/types';

export interface CircleKey {
  /** The circle post's id, 64 hexadecimal digits. */
  post: string;
  /** Its 32-byte post key. */
  key: Uint8Array;
}

/** What the feed offers the controller for circles. */
export interface CircleFeed {
  /** Post keys from a circle's owner (`owner` may be this account, from another own device). */
  keys(owner: string, keys: CircleKey[]): void;
  /** Fetches the owner's posts, to open older sealed ones with keys that just arrived. */
  loadPosts(owner: string): Promise<void>;
  /** A checked join request to this account's circle: show its circle notice. */
  request(username: string, fingerprint: string): void;
  /** The circle notice of `username` is done with (admitted or declined). */
  dismiss(username: string): void;
  /** Every key of this account's own circle posts, for a newcomer. */
  ownKeys(): CircleKey[];
}

interface CircleOps {
  createCircle(members: JsMember[], me: JsAccount, mine: JsPackage[]): SendResult;
  addMembers(chatId: string, members: JsMember[]): SendResult;
  removeMember(chatId: string, username: string): SendResult;
  sendKeys(chatId: string, keys: CircleKey[], username?: string): Outgoing[];
  joinRequest(owner: string, now: number): Uint8Array;
}

const ops = () => client() as unknown as CircleOps;

type Held = { keys: [string, CircleKey[]][]; requests: [string, string][]; dismissed: string[] };
let feed: CircleFeed | null = null;
let held: Held = { keys: [], requests: [], dismissed: [] };

/** The feed connects itself; returns the disconnection. Held keys and requests go to it first. */
export function connectCircleFeed(next: CircleFeed): () => void {
  feed = next;
  const { keys, requests, dismissed } = held;
  held = { keys: [], requests: [], dismissed: [] };
  for (const [owner, k] of keys) next.keys(owner, k);
  for (const [name, fp] of requests) if (!dismissed.includes(name)) next.request(name, fp);
  return () => {
    if (feed === next) feed = null;
  };
}

/** Keys and requests that arrived while no feed was connected (for tests and diagnostics). */
export function heldForFeed(): Readonly<Held> {
  return held;
}

function toFeed(apply: (f: CircleFeed) => void, hold: () => void): void {
  if (feed) apply(feed);
  else hold();
}

/** This account's own circle chat, if it has one. */
export function ownCircle(): string | undefined {
  return state.order.find((id) => state.chats[id]?.circle === state.me) ?? Object.keys(state.chats).find((id) => state.chats[id].circle === state.me);
}

/** Accepts circle chats that are requests when they are this account's or it asked to join. */
export async function acceptCircles(): Promise<void> {
  for (const id of [...state.order]) {
    const chat = state.chats[id];
    if (!chat?.circle || !chat.request) continue;
    const owner = chat.circle;
    if (owner !== state.me && state.circleRequests[owner] === undefined) continue;
    try {
      const sent = sendOutputs(client().accept(id)).catch(() => undefined);
      setState('chats', id, 'request', false);
      setState(produce((s) => void delete s.circleRequests[owner]));
      await save();
      await sent;
    } catch (error) {
      console.warn('could not accept the circle of ' + owner, error);
    }
  }
}

/** Asks `name` to let this account into their circle: the request goes to each of their devices. */
export async function askToJoinCircle(name: string): Promise<boolean> {
  setState('error', null);
  const owner = name.trim().toLowerCase().replace(/^@/, '');
  if (!owner || owner === state.me) return false;
  try {
    const r = rt();
    let account: JsAccount;
    try {
      account = (await r.wire('anon', 'frameLookup', owner)).account as JsAccount;
    } catch (error) {
      throw new MemberFailed(owner, (error as { kind?: unknown } | null)?.kind);
    }
    const now = Date.now();
    const envelope = ops().joinRequest(owner, now);
    // Without a token: join requests arrive in the owner's intake.
    await Promise.all((account.devices ?? []).map((d) => r.wire('anon', 'frameSend', d.mailbox, undefined, envelope)));
    setState('circleRequests', owner, now);
    await save();
    return true;
  } catch (error) {
    console.warn('could not ask to join the circle', error);
    failed(error instanceof MemberFailed ? error : new MemberFailed(owner, (error as { kind?: unknown } | null)?.kind));
    return false;
  }
}

/** Lets `name` into this account's circle, made on the first admission, with every own key. */
export async function admitToCircle(name: string): Promise<boolean> {
  setState('error', null);
  const who = name.trim().toLowerCase().replace(/^@/, '');
  if (!who || who === state.me) return false;
  try {
    const member = await resolve(who);
    let chatId = ownCircle();
    if (chatId) {
      const id = chatId;
      await claimed(id, () => ops().addMembers(id, [member]), () => !inGroup(id, who));
    } else {
      const me = (await rt().wire('anon', 'frameLookup', state.me)).account as JsAccount;
      const mine = await ownDevicePackages(me);
      chatId = await fileNewChat(ops().createCircle([member], me, mine), (id) => {
        ensureChat(id, { title: state.me, fingerprints: [], request: false, circle: state.me });
        refreshGroup(id);
      });
    }
    refreshGroup(chatId);
    sendOwnKeys(chatId, who);
    toFeed((f) => f.dismiss(who), () => held.dismissed.push(who));
    await save();
    return true;
  } catch (error) {
    console.warn('could not admit to the circle', error);
    failed(error);
    return false;
  }
}

/** Every key of this account's circle posts, to one newcomer's devices only. */
function sendOwnKeys(chatId: string, username: string): void {
  try {
    const keys = feed?.ownKeys() ?? [];
    if (keys.length) queueEnvelopes(ops().sendKeys(chatId, keys, username));
  } catch (error) {
    console.warn('circle keys not sent to ' + username, error);
  }
}

/** Drops the circle notice of `name` without letting them in. */
export function declineCircleRequest(name: string): void {
  toFeed((f) => f.dismiss(name), () => {
    held.requests = held.requests.filter(([n]) => n !== name);
  });
}

/** Takes `name` out of this account's circle; they keep the keys they had. */
export async function removeFromCircle(name: string): Promise<void> {
  setState('error', null);
  const id = ownCircle();
  if (!id) return;
  try {
    await claimed(id, () => ops().removeMember(id, name), () => inGroup(id, name));
    refreshGroup(id);
    await save();
  } catch (error) {
    console.warn('could not remove from the circle', error);
    setState('error', { key: 'groupBusy' });
  }
}

/** A `keys` delivery: only a circle chat's owner hands out its post keys. */
export function receivedKeys(chatId: string, from: string, keys: CircleKey[]): void {
  const owner = state.chats[chatId]?.circle;
  if (!owner || from !== owner || !keys.length) return;
  toFeed((f) => f.keys(owner, keys), () => held.keys.push([owner, keys]));
  // More than one key is a newcomer's history: the owner's older sealed posts can open now.
  if (keys.length > 1 && owner !== state.me) feed?.loadPosts(owner).catch(() => undefined);
}

/** A `joinRequest` delivery: shown only when the directory agrees and they are not in yet. */
export async function receivedJoinRequest(username: string, fingerprint: string): Promise<void> {
  let account: JsAccount;
  try {
    account = (await rt().wire('anon', 'frameLookup', username)).account as JsAccount;
  } catch (error) {
    console.warn('could not check a circle request from ' + username, error);
    return;
  }
  if (hex(account.rootKey) !== fingerprint.toLowerCase()) return;
  const own = ownCircle();
  if (own && (state.chats[own].members ?? []).includes(username)) return;
  toFeed((f) => f.request(username, fingerprint), () => {
    if (!held.requests.some(([n]) => n === username)) held.requests.push([username, fingerprint]);
  });
}
