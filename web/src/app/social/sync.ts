// Feed synchronisation and persistence: reading the firehose from the cursor, the periodic
// refresh while the page is visible, the "social" record, circle keys from circle owners.
import { produce, unwrap } from 'solid-js/store';
import { decode } from '../../store/json';
import { state, setState } from '../state';
import { cancel, later, live, rt, unhex, writeRecord } from '../runtime';
import {
  feed, setFeed, initialFeed, FIRST_BACKLOG, MAX_PAGES, SAVE_DELAY_MS, SYNC_EVERY_MS,
  type FeedNotice, type FeedState,
} from './state';
import { addCirclePost, addPost, applyEvents, postFrom, prune, recordKeys, replaceNotices, sealedFrom, type FeedEvent, type Reader } from './apply';
import { followAddress, onHistoryStep } from './nav';

export const SOCIAL_RECORD = 'social';

/** The fields kept in the "social" record. */
export interface SocialDocument {
  posts: FeedState['posts'];
  cursor: number;
  following: string[];
  liked: string[];
  tab: FeedState['tab'];
  showFollowing: boolean;
  notices: FeedNotice[];
  seenNotices: number;
  keys: FeedState['keys'];
  sealed: FeedState['sealed'];
}

export function socialDocument(s: FeedState = unwrap(feed)): SocialDocument {
  return {
    posts: s.posts,
    cursor: s.cursor,
    following: s.following,
    liked: Object.keys(s.liked),
    tab: s.tab,
    showFollowing: s.showFollowing,
    notices: s.notices,
    seenNotices: s.seenNotices,
    keys: s.keys,
    sealed: s.sealed,
  };
}

/** The reader for this tab: the own name once signed in, and the core's circle-post opener. */
export function reader(): Reader {
  const r = live();
  const open = r?.core.openCirclePost as Reader['open'] | undefined;
  return {
    me: state.phase === 'ready' ? state.me : '',
    open: open ?? (() => {
      throw new Error('no core');
    }),
  };
}

/** One change of the feed state as a batch; the record is saved 1500 ms after the last one. */
export function change(fn: (s: FeedState) => void, persist = true): void {
  setFeed(produce(fn));
  setState('unseenNotices', Math.max(0, feed.notices.length - feed.seenNotices));
  if (persist) persistSoon();
}

let saveTimer: unknown = null;

export function persistSoon(): void {
  cancel(saveTimer);
  saveTimer = later(persistNow, SAVE_DELAY_MS);
}

/** Writes the record now (what must be stored before the server hears of it). */
export function persistNow(): void {
  cancel(saveTimer);
  saveTimer = null;
  writeRecord(SOCIAL_RECORD, socialDocument());
}

/** Restores the stored fields; circle keys already known win over stored ones. */
export function restore(doc: Partial<SocialDocument>): void {
  change((s) => {
    if (doc.posts && typeof doc.posts === 'object') s.posts = { ...doc.posts, ...s.posts };
    if (typeof doc.cursor === 'number') s.cursor = doc.cursor;
    if (Array.isArray(doc.following)) s.following = doc.following;
    if (Array.isArray(doc.liked)) s.liked = Object.fromEntries(doc.liked.map((id) => [id, true]));
    if (doc.tab === 'forYou' || doc.tab === 'following') s.tab = doc.tab;
    if (typeof doc.showFollowing === 'boolean') s.showFollowing = doc.showFollowing;
    if (Array.isArray(doc.notices)) s.notices = doc.notices;
    if (typeof doc.seenNotices === 'number') s.seenNotices = doc.seenNotices;
    if (doc.keys && typeof doc.keys === 'object') s.keys = { ...doc.keys, ...s.keys };
    if (doc.sealed && typeof doc.sealed === 'object') s.sealed = { ...doc.sealed, ...s.sealed };
    s.revision++;
  }, false);
}

async function readStored(): Promise<void> {
  try {
    const bytes = await rt().session.store.get(SOCIAL_RECORD);
    if (bytes) restore(decode<Partial<SocialDocument>>(bytes));
  } catch (error) {
    console.warn('the stored feed could not be read', error);
  }
}

/** Reads the firehose from the cursor, at most 50 pages; then prunes and persists. */
export async function synchronise(): Promise<void> {
  if (feed.syncing || !live()) return;
  setFeed('syncing', true);
  try {
    const wire = rt().wire;
    if (feed.cursor === 0) {
      const head = Number((await wire('anon', 'frameFeedHead')).head ?? 0);
      setFeed({ head, cursor: Math.max(0, head - FIRST_BACKLOG) });
    }
    for (let page = 0; page < MAX_PAGES; page++) {
      const reply = await wire('anon', 'frameFirehose', feed.cursor);
      if (typeof reply.head === 'number') setFeed('head', reply.head);
      const events = (reply.events ?? []) as FeedEvent[];
      if (events.length === 0) break;
      const who = reader();
      change((s) => {
        applyEvents(s, events, who);
        s.cursor = events[events.length - 1].seq;
      }, false);
      if (feed.cursor >= feed.head) break;
    }
    change(prune);
  } catch (error) {
    console.warn('feed sync failed', error);
  } finally {
    setFeed('syncing', false);
  }
}

/** Adds the posts and circle posts of a reply (get post, author posts, search). */
export function addReplyPosts(reply: Record<string, unknown>): void {
  const posts = (Array.isArray(reply.posts) ? reply.posts : []) as Record<string, unknown>[];
  const circles = (Array.isArray(reply.circles) ? reply.circles : []) as Record<string, unknown>[];
  if (!posts.length && !circles.length) return;
  const who = reader();
  change((s) => {
    for (const p of posts) addPost(s, postFrom(p), who);
    for (const c of circles) addCirclePost(s, sealedFrom(c), who);
  });
}

/**
 * Circle keys received in a circle chat from its owner (the controller checks the sender is the
 * owner): recorded with that author and every sealed post of theirs retried.
 */
export function recordCircleKeys(author: string, keys: { post: string; key: Uint8Array }[]): void {
  if (!keys.length) return;
  const who = reader();
  change((s) => recordKeys(s, author, keys, who));
}

/** The own circle keys, as the controller sends them to a newly admitted member. */
export function ownCircleKeys(): { post: string; key: Uint8Array }[] {
  const out: { post: string; key: Uint8Array }[] = [];
  for (const [post, k] of Object.entries(feed.keys)) {
    if (k.author === state.me) out.push({ post, key: unhex(k.key) });
  }
  return out;
}

/** Every circle key as the server backup carries them: post id → key bytes. */
export function backupCircleKeys(): Record<string, Uint8Array> {
  return Object.fromEntries(Object.entries(feed.keys).map(([post, k]) => [post, unhex(k.key)]));
}

/** Keys from the own backup (restored on a new device): kept where none is known yet. */
export function restoreCircleKeys(keys: Record<string, Uint8Array>): void {
  const fresh = Object.entries(keys).filter(([post, key]) => !feed.keys[post] && key instanceof Uint8Array && key.length === 32);
  if (!fresh.length) return;
  const who = reader();
  change((s) => recordKeys(s, '', fresh.map(([post, key]) => ({ post, key })), who));
}

/** A circle join request shown as a notice (one per requester). */
export function addCircleNotice(from: string, at: number): void {
  change((s) => {
    const id = 'circle:' + from;
    replaceNotices(s, [{ id, kind: 'circle', post: '', from, at }, ...s.notices.filter((n) => n.id !== id)], id);
  });
}

export function dropCircleNotice(from: string): void {
  change((s) => replaceNotices(s, s.notices.filter((n) => n.id !== 'circle:' + from)));
}

/** Marks every notice seen (the notifications view calls it while open). */
export function markNoticesSeen(): void {
  if (feed.seenNotices !== feed.notices.length) change((s) => void (s.seenNotices = s.notices.length));
}

let started: object | null = null;
let refreshTimer: unknown = null;

function visible(): boolean {
  return globalThis.document?.visibilityState !== 'hidden';
}

function scheduleRefresh(): void {
  cancel(refreshTimer);
  refreshTimer = later(() => {
    if (visible()) void synchronise();
    scheduleRefresh();
  }, SYNC_EVERY_MS);
}

/**
 * Starts the feed once per running session: restores the record, follows the address, listens
 * for back/forward and for the page becoming visible, synchronises, refreshes every 12 s while
 * visible, and asks for the moderation queue (only administrators get it).
 */
export async function startFeed(): Promise<void> {
  const r = live();
  if (!r || started === r) return;
  started = r;
  await readStored();
  followAddress();
  globalThis.addEventListener?.('popstate', onHistoryStep);
  globalThis.document?.addEventListener('visibilitychange', onVisible);
  scheduleRefresh();
  await synchronise();
  void checkAdmin();
}

function onVisible(): void {
  if (visible()) {
    if (live()) void synchronise();
  } else if (saveTimer !== null) {
    // Hidden may be the last the page sees (the tab closes, the address changes): a follow or a
    // setting of the last 1500 ms is stored now rather than lost.
    persistNow();
  }
}

export async function checkAdmin(): Promise<boolean> {
  try {
    await rt().wire('home', 'frameAdminQueue');
    setFeed('admin', true);
  } catch {
    setFeed('admin', false);
  }
  return feed.admin;
}

/** Forgets the feed of this tab (sign-out, tests). */
export function resetFeed(): void {
  cancel(saveTimer);
  cancel(refreshTimer);
  saveTimer = refreshTimer = null;
  started = null;
  globalThis.removeEventListener?.('popstate', onHistoryStep);
  globalThis.document?.removeEventListener('visibilitychange', onVisible);
  setFeed(initialFeed());
  // The view is the address's, not the feed's default: a profile page shown to a visitor
  // before the session started stays that profile.
  followAddress();
}
