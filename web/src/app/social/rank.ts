// The two feed lists. For you is ranked here on the device by the core's scoring from what this
// account liked, replied to and chats with; the server never learns any of it.
import { unwrap } from 'solid-js/store';
import type { RankInput } from '../../core/types';
import { state } from '../state';
import { live } from '../runtime';
import { feed, FRESH_OWN_MS, type FeedPost } from './state';

export const LIST_MAX = 300;
export const CANDIDATES = 1500;

export interface RankContext {
  posts: Record<string, FeedPost>;
  me: string;
  following: readonly string[];
  liked: Record<string, boolean>;
  /** titles of every chat (a one-to-one chat's title is the contact's username) */
  chatTitles: readonly string[];
  now: number;
  rankScores: (inputs: readonly RankInput[]) => ArrayLike<number>;
}

/** Closeness to each author: +1 per liked post, +2 per own reply, +3 per chat titled with the name; min(1, total / 10). */
export function affinities(c: Pick<RankContext, 'posts' | 'me' | 'liked' | 'chatTitles'>): Map<string, number> {
  const total = new Map<string, number>();
  const add = (name: string, n: number) => total.set(name, (total.get(name) ?? 0) + n);
  for (const id of Object.keys(c.liked)) {
    const post = c.posts[id];
    if (c.liked[id] && post) add(post.author, 1);
  }
  for (const post of Object.values(c.posts)) {
    if (post.author !== c.me || !post.replyTo) continue;
    const parent = c.posts[post.replyTo];
    if (parent) add(parent.author, 2);
  }
  for (const title of c.chatTitles) add(title, 3);
  for (const [name, sum] of total) total.set(name, Math.min(1, sum / 10));
  return total;
}

const newestFirst = (a: FeedPost, b: FeedPost) => b.created - a.created;

/** Top-level posts by followed accounts and by this account, newest first, at most 300. */
export function followingList(c: Pick<RankContext, 'posts' | 'me' | 'following'>): FeedPost[] {
  const follows = new Set(c.following);
  return Object.values(c.posts)
    .filter((p) => !p.replyTo && (p.author === c.me || follows.has(p.author)))
    .sort(newestFirst)
    .slice(0, LIST_MAX);
}

/** The 1500 newest top-level posts scored by the core; own posts under 10 minutes old first; at most 300. */
export function forYouList(c: RankContext): FeedPost[] {
  const candidates = Object.values(c.posts).filter((p) => !p.replyTo).sort(newestFirst).slice(0, CANDIDATES);
  if (candidates.length === 0) return [];
  const affinity = affinities(c);
  const follows = new Set(c.following);
  const inputs: RankInput[] = candidates.map((p) => ({
    ageMinutes: (c.now - p.created) / 60000,
    likes: p.likes,
    replies: p.replies,
    reposts: p.reposts,
    affinity: affinity.get(p.author) ?? 0,
    following: follows.has(p.author),
    own: p.author === c.me,
    hasMedia: p.media.length > 0,
  }));
  const scores = c.rankScores(inputs);
  const scored = candidates.map((post, i) => ({
    post,
    score: post.author === c.me && c.now - post.created < FRESH_OWN_MS ? Infinity : scores[i],
  }));
  scored.sort((a, b) => (b.score === a.score ? b.post.created - a.post.created : b.score > a.score ? 1 : -1));
  return scored.slice(0, LIST_MAX).map((s) => s.post);
}

/** The context of the running tab; read it inside a memo to follow changes (through `revision`). */
export function rankContext(now = Date.now()): RankContext {
  void feed.revision;
  void state.order.length;
  const f = unwrap(feed);
  const rank = live()?.core.rankScores as RankContext['rankScores'] | undefined;
  return {
    posts: f.posts,
    me: state.me,
    following: f.following,
    liked: f.liked,
    chatTitles: Object.values(unwrap(state).chats).map((c) => c.title),
    now,
    rankScores: rank ?? ((inputs) => inputs.map(() => 0)),
  };
}

/** The list of the current tab. */
export function currentList(now = Date.now()): FeedPost[] {
  const c = rankContext(now);
  return feed.tab === 'following' ? followingList(c) : forYouList(c);
}
