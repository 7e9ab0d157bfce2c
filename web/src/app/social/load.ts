// Reading from the server on the anonymous connection: single posts, profiles, an author's posts,
// likers, search; and the requests of reporting and moderation.
import { rt } from '../runtime';
import { feed, setFeed, type FeedPost, type Profile } from './state';
import { addReplyPosts } from './sync';
import { postFrom } from './apply';

function profileFrom(record: Record<string, unknown>): Profile {
  const p: Profile = {
    username: String(record.username),
    fingerprint: String(record.fingerprint ?? ''),
    displayName: String(record.displayName ?? ''),
    bio: String(record.bio ?? ''),
    updated: Number(record.updated ?? 0),
  };
  const media = (v: unknown) => (v && typeof v === 'object' ? postFrom({ id: '', media: [v] }).media[0] : undefined);
  const avatar = media(record.avatar);
  const banner = media(record.banner);
  if (avatar) p.avatar = avatar;
  if (banner) p.banner = banner;
  if (Array.isArray(record.following)) p.following = record.following.map(String);
  return p;
}

/** A post from the cache, else fetched (with any posts the reply carries). Null when gone. */
export async function loadPost(id: string): Promise<FeedPost | null> {
  const known = feed.posts[id];
  if (known) return known;
  const reply = await rt().wire('anon', 'frameGetPost', id);
  addReplyPosts(reply);
  return feed.posts[id] ?? null;
}

/** A profile, cached by username; `fresh` fetches again. Null when there is none. */
export async function loadProfile(username: string, fresh = false): Promise<Profile | null> {
  if (!fresh && feed.profiles[username]) return feed.profiles[username];
  const reply = await rt().wire('anon', 'frameGetProfile', username);
  const record = reply.profile as Record<string, unknown> | null | undefined;
  if (!record) return null;
  const profile = profileFrom(record);
  setFeed('profiles', profile.username, profile);
  return profile;
}

/** Fetches an author's posts; returns every known post of theirs, highest sequence number first. */
export async function loadAuthorPosts(username: string): Promise<FeedPost[]> {
  addReplyPosts(await rt().wire('anon', 'frameAuthorPosts', username, undefined));
  return Object.values(feed.posts)
    .filter((p) => p.author === username)
    .sort((a, b) => b.seq - a.seq);
}

/** Post search: the results are cached too and returned in the server's order. */
export async function searchPosts(query: string): Promise<FeedPost[]> {
  const reply = await rt().wire('anon', 'frameSearchPosts', query, undefined);
  addReplyPosts(reply);
  const ids = ((reply.posts ?? []) as { id: string }[]).map((p) => p.id);
  return ids.map((id) => feed.posts[id]).filter((p): p is FeedPost => !!p);
}

export interface Person {
  username: string;
  displayName: string;
}

export async function searchPeople(query: string): Promise<Person[]> {
  const reply = await rt().wire('anon', 'frameSearchPeople', query);
  return ((reply.people ?? []) as Person[]).map((p) => ({ username: String(p.username), displayName: String(p.displayName ?? '') }));
}

/** Usernames of those who liked a post (the server's list). */
export async function likers(id: string): Promise<string[]> {
  const reply = await rt().wire('anon', 'frameLikers', id);
  return ((reply.names ?? []) as unknown[]).map(String);
}

export type ReportReason = 'spam' | 'abuse' | 'illegal' | 'unmarked18' | 'other';

/** Reports a post (not signed; anonymous connection). */
export async function reportPost(id: string, reason: ReportReason): Promise<void> {
  await rt().wire('anon', 'frameReport', id, reason);
}

export interface QueuedReport {
  post: string;
  author: string;
  count: number;
  reasons: string[];
  /** seconds since 1970 of the last report */
  last: number;
  data?: FeedPost;
}

/** The moderation queue (administrators only; others are refused). */
export async function moderationQueue(): Promise<QueuedReport[]> {
  const reply = await rt().wire('home', 'frameAdminQueue');
  setFeed('admin', true);
  return ((reply.reports ?? []) as Record<string, unknown>[]).map((r) => {
    const q: QueuedReport = {
      post: String(r.post),
      author: String(r.author ?? ''),
      count: Number(r.count ?? 0),
      reasons: Array.isArray(r.reasons) ? r.reasons.map(String) : [],
      last: Number(r.last ?? 0),
    };
    if (r.data && typeof r.data === 'object') q.data = postFrom(r.data as Record<string, unknown>);
    return q;
  });
}

export async function moderatePost(id: string, action: 'hide' | 'dismiss'): Promise<void> {
  await rt().wire('home', 'frameAdminPost', action, id);
}

export async function banAuthor(username: string): Promise<void> {
  await rt().wire('home', 'frameAdminBan', username);
}
