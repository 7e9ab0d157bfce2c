// Changes to the feed state that need no server: adding and removing posts with their counters
// and notices, firehose events, circle posts and keys, pruning. Each works on a plain (draft)
// state so that one batch of events is one store update.
import type { FeedMedia, FeedNotice, FeedPost, FeedState, SealedPost } from './state';
import { MAX_NOTICES, MAX_POSTS, MAX_SEALED } from './state';
import { fromBase64, toBase64 } from '../../store/json';
import { hex, unhex } from '../bytes';

/** Who is reading: the own username when signed in, else empty. */
export interface Reader {
  me: string;
  /** Opens a circle post (the core's `openCirclePost`); throws when it does not open. */
  open: (signed: Uint8Array, key: Uint8Array, seq: number) => Record<string, unknown>;
}

/** One firehose event as the core decodes it. */
export interface FeedEvent {
  seq: number;
  kind: 'post' | 'like' | 'unlike' | 'delete' | 'hidden' | 'circle';
  post: string;
  actor: string;
  data?: Record<string, unknown> | null;
  sealed?: Record<string, unknown> | null;
}

const str = (v: unknown): string | undefined => (typeof v === 'string' && v ? v : undefined);
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

function mediaOf(v: unknown): FeedMedia[] {
  if (!Array.isArray(v)) return [];
  return v.map((m: Record<string, unknown>) => ({
    blob: String(m.blob ?? ''),
    key: m.key instanceof Uint8Array ? m.key : new Uint8Array(0),
    mime: String(m.mime ?? ''),
    width: num(m.width),
    height: num(m.height),
    durationMs: num(m.durationMs),
    size: num(m.size),
    preview: m.preview instanceof Uint8Array ? m.preview : new Uint8Array(0),
  }));
}

/** A post record from the core (a reply, a firehose event or an opened circle post). */
export function postFrom(record: Record<string, unknown>, counters?: Partial<FeedPost>): FeedPost {
  const post: FeedPost = {
    id: String(record.id),
    author: String(record.author ?? ''),
    text: String(record.text ?? ''),
    media: mediaOf(record.media),
    sensitive: record.sensitive === true,
    created: num(record.created),
    seq: num(record.seq),
    likes: num(counters?.likes ?? record.likes),
    replies: num(counters?.replies ?? record.replies),
    reposts: num(counters?.reposts ?? record.reposts),
  };
  const fingerprint = str(record.fingerprint);
  if (fingerprint) post.fingerprint = fingerprint;
  for (const k of ['replyTo', 'quoteOf', 'repostOf'] as const) {
    const v = str(record[k]);
    if (v) post[k] = v;
  }
  if (record.circle === true) post.circle = true;
  return post;
}

export function sealedFrom(record: Record<string, unknown>): SealedPost {
  const signed = record.signed instanceof Uint8Array ? record.signed : new Uint8Array(0);
  return {
    id: String(record.id),
    seq: num(record.seq),
    author: String(record.author ?? ''),
    created: num(record.created),
    signed: toBase64(signed),
  };
}

/** Whether the text names "@" + username on its own: no letter, digit or "_" either side (any case). */
export function mentions(text: string, username: string): boolean {
  if (!/^[a-z0-9_]+$/i.test(username)) return false;
  return new RegExp(`(?<![\\p{L}\\p{N}_])@${username}(?![\\p{L}\\p{N}_])`, 'iu').test(text);
}

/**
 * Replaces the notices, keeping what was seen seen: the unseen ones are the newest
 * (notices − seen) of the old list, plus `fresh` (a notice being added).
 */
export function replaceNotices(s: FeedState, next: FeedNotice[], fresh = ''): void {
  const unseen = new Set(s.notices.slice(0, Math.max(0, s.notices.length - s.seenNotices)).map((n) => n.id));
  if (fresh) unseen.add(fresh);
  const kept = next.slice(0, MAX_NOTICES);
  s.notices = kept;
  s.seenNotices = kept.filter((n) => !unseen.has(n.id)).length;
}

function addNotice(s: FeedState, notice: FeedNotice): void {
  if (s.notices.some((n) => n.id === notice.id)) return;
  replaceNotices(s, [notice, ...s.notices], notice.id);
}

/** Adds a post unless known; counts it on its parent and target; notices replies and mentions. */
export function addPost(s: FeedState, post: FeedPost, reader: Reader): boolean {
  if (s.posts[post.id]) return false;
  s.posts[post.id] = post;
  const parent = post.replyTo ? s.posts[post.replyTo] : undefined;
  if (parent) parent.replies++;
  const target = post.repostOf ?? post.quoteOf;
  if (target && s.posts[target]) s.posts[target].reposts++;
  if (reader.me && post.author !== reader.me) {
    if (parent && parent.author === reader.me) {
      addNotice(s, { id: 'reply:' + post.id, kind: 'reply', post: post.id, from: post.author, at: post.created });
    } else if (mentions(post.text, reader.me)) {
      addNotice(s, { id: 'mention:' + post.id, kind: 'mention', post: post.id, from: post.author, at: post.created });
    }
  }
  s.revision++;
  return true;
}

/** Removes a post (deleted or hidden): from the sealed ones, its counts, like mark and notices. */
export function removePost(s: FeedState, id: string): void {
  delete s.sealed[id];
  const post = s.posts[id];
  if (!post) return;
  const parent = post.replyTo ? s.posts[post.replyTo] : undefined;
  if (parent) parent.replies = Math.max(0, parent.replies - 1);
  const target = post.repostOf ?? post.quoteOf;
  const t = target ? s.posts[target] : undefined;
  if (t) t.reposts = Math.max(0, t.reposts - 1);
  delete s.posts[id];
  delete s.liked[id];
  if (s.notices.some((n) => n.post === id)) replaceNotices(s, s.notices.filter((n) => n.post !== id));
  s.revision++;
}

/** Opens a sealed circle post when a key from its author is known; true when it opened. */
function tryOpen(s: FeedState, sealed: SealedPost, reader: Reader): boolean {
  const known = s.keys[sealed.id];
  // A key restored from the own backup has no author yet: it takes the author of the post it opens.
  if (!known || (known.author !== '' && known.author !== sealed.author)) return false;
  try {
    const record = reader.open(fromBase64(sealed.signed), unhex(known.key), sealed.seq);
    known.author = sealed.author;
    delete s.sealed[sealed.id];
    addPost(s, postFrom({ ...record, circle: true, seq: sealed.seq }), reader);
    return true;
  } catch {
    return false;
  }
}

/** Adds a circle post: opened at once when its key is known, otherwise kept sealed. */
export function addCirclePost(s: FeedState, sealed: SealedPost, reader: Reader): void {
  if (s.posts[sealed.id]) return;
  if (!tryOpen(s, sealed, reader)) s.sealed[sealed.id] = sealed;
}

/** Keys received from a circle's owner: recorded with that author, and their sealed posts retried. */
export function recordKeys(s: FeedState, author: string, keys: { post: string; key: Uint8Array }[], reader: Reader): void {
  for (const k of keys) {
    const known = s.keys[k.post];
    // Post ids are public: another circle's owner must not overwrite a key of this account's own
    // posts, nor one that already opened its author's post (those are what new members and the
    // backup get).
    if (known && known.author !== '' && known.author !== author) {
      if (known.author === reader.me || s.posts[k.post]?.author === known.author) continue;
    }
    s.keys[k.post] = { key: hex(k.key), author };
  }
  for (const sealed of Object.values(s.sealed)) {
    if (sealed.author === author || author === '') tryOpen(s, sealed, reader);
  }
}

/** Applies firehose events in order. */
export function applyEvents(s: FeedState, events: readonly FeedEvent[], reader: Reader): void {
  for (const e of events) {
    switch (e.kind) {
      case 'post':
        if (e.data) addPost(s, postFrom(e.data), reader);
        break;
      case 'circle':
        if (e.sealed) addCirclePost(s, sealedFrom(e.sealed), reader);
        break;
      case 'like': {
        const post = s.posts[e.post];
        if (post) post.likes++;
        if (reader.me && e.actor === reader.me) s.liked[e.post] = true;
        s.revision++;
        break;
      }
      case 'unlike': {
        const post = s.posts[e.post];
        if (post) post.likes = Math.max(0, post.likes - 1);
        if (reader.me && e.actor === reader.me) delete s.liked[e.post];
        s.revision++;
        break;
      }
      case 'delete':
      case 'hidden':
        removePost(s, e.post);
        break;
    }
  }
}

function dropOldest<T extends { seq: number }>(map: Record<string, T>, keep: number): string[] {
  const ids = Object.keys(map);
  if (ids.length <= keep) return [];
  ids.sort((a, b) => map[a].seq - map[b].seq);
  const gone = ids.slice(0, ids.length - keep);
  for (const id of gone) delete map[id];
  return gone;
}

/** Beyond 5000 posts and 2000 sealed posts the lowest sequence numbers go. */
export function prune(s: FeedState): void {
  if (dropOldest(s.posts, MAX_POSTS).length) s.revision++;
  dropOldest(s.sealed, MAX_SEALED);
}
