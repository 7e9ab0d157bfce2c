// The feed's reactive state: the cached posts and their counters, the firehose cursor, what this
// account follows and liked, notices, circle keys and sealed circle posts, and the current view.
// Everything personal stays here on the device; part of it is stored as the "social" record.
import { createStore } from 'solid-js/store';
import type { MediaSpec } from '../../core/types';

/** A media item of a post or profile as the core hands it over (blob id in hexadecimal). */
export type FeedMedia = MediaSpec;

/** A post as cached: the signed fields plus the counters (0 when absent). */
export interface FeedPost {
  id: string;
  author: string;
  fingerprint?: string;
  text: string;
  media: FeedMedia[];
  sensitive: boolean;
  replyTo?: string;
  quoteOf?: string;
  repostOf?: string;
  /** ms since 1970, as the author stamped it */
  created: number;
  /** the server's sequence number (0 for posts that came without one) */
  seq: number;
  circle?: boolean;
  likes: number;
  replies: number;
  reposts: number;
}

export type NoticeKind = 'reply' | 'mention' | 'circle';

/** A reply, mention or circle request; a circle notice's id is "circle:" + the requester. */
export interface FeedNotice {
  id: string;
  kind: NoticeKind;
  /** the post id; empty for circle notices */
  post: string;
  from: string;
  at: number;
}

/** The key of one circle post and the author it was received from. */
export interface CircleKey {
  /** 64 hexadecimal digits */
  key: string;
  author: string;
}

/** A circle post that cannot be read yet (no key, or the key did not open it). */
export interface SealedPost {
  id: string;
  seq: number;
  author: string;
  created: number;
  /** the whole signed object, Base64 */
  signed: string;
}

/** A profile as the core verified it. */
export interface Profile {
  username: string;
  fingerprint: string;
  displayName: string;
  bio: string;
  avatar?: FeedMedia;
  banner?: FeedMedia;
  following?: string[];
  updated: number;
}

export type FeedTab = 'forYou' | 'following';

export type FeedView =
  | { name: 'feed' }
  | { name: 'search'; query: string }
  | { name: 'notifications' }
  | { name: 'chats' }
  | { name: 'profile'; username: string }
  | { name: 'post'; id: string }
  | { name: 'moderation' };

export interface FeedState {
  posts: Record<string, FeedPost>;
  cursor: number;
  head: number;
  following: string[];
  liked: Record<string, boolean>;
  profiles: Record<string, Profile>;
  tab: FeedTab;
  view: FeedView;
  showFollowing: boolean;
  /** newest first, at most 200 */
  notices: FeedNotice[];
  seenNotices: number;
  syncing: boolean;
  keys: Record<string, CircleKey>;
  sealed: Record<string, SealedPost>;
  admin: boolean;
  /** Bumped whenever posts, likes or follows change: the feed lists recompute on it. */
  revision: number;
}

export const MAX_POSTS = 5000;
export const MAX_SEALED = 2000;
export const MAX_NOTICES = 200;
export const MAX_PAGES = 50;
export const FIRST_BACKLOG = 3000;
export const SYNC_EVERY_MS = 12000;
export const SAVE_DELAY_MS = 1500;
export const MAX_TEXT = 280;
export const FRESH_OWN_MS = 600000;

export function initialFeed(): FeedState {
  return {
    posts: {},
    cursor: 0,
    head: 0,
    following: [],
    liked: {},
    profiles: {},
    tab: 'forYou',
    view: { name: 'feed' },
    showFollowing: false,
    notices: [],
    seenNotices: 0,
    syncing: false,
    keys: {},
    sealed: {},
    admin: false,
    revision: 0,
  };
}

export const [feed, setFeed] = createStore<FeedState>(initialFeed());

/** Notices not seen yet. */
export function unseenNotices(): number {
  return Math.max(0, feed.notices.length - feed.seenNotices);
}
