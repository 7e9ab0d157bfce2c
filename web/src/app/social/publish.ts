// Publishing: posts (public or for the own circle), likes, deletes, follows and the profile.
// The core signs; the signed bytes go to the server on the authenticated connection.
import type { MediaSpec, PostSpec, ProfileSpec } from '../../core/types';
import type { Client, Outgoing } from '../core';
import { client, hex, rt } from '../runtime';
import { state } from '../state';
import { queueEnvelopes } from '../outputs';
import { save } from '../backup';
import { ownCircle } from '../circles';
import { feed, setFeed, MAX_TEXT, type FeedMedia } from './state';
import { change, persistNow, synchronise } from './sync';
import { loadProfile } from './load';
import { codePoints } from '../text';

/** What the composer (or the share dialog) publishes. */
export interface Draft {
  text: string;
  media?: MediaSpec[];
  sensitive?: boolean;
  /** for the own circle only (top-level posts) */
  circle?: boolean;
  replyTo?: string;
  quoteOf?: string;
  repostOf?: string;
}

/** What is left of the 280 characters, counted as code points (negative when over). */
export function remaining(text: string): number {
  return MAX_TEXT - codePoints(text);
}

interface SocialClient extends Client {
  signPost(spec: PostSpec): { id: string; signed: Uint8Array };
  signCirclePost(spec: PostSpec): { id: string; signed: Uint8Array; key: Uint8Array };
  signAction(action: string, target: string, at: number): Uint8Array;
  signProfile(spec: ProfileSpec): Uint8Array;
  sendKeys(chatId: string, keys: { post: string; key: Uint8Array }[], username?: string): Outgoing[];
}

const signer = () => client() as SocialClient;

async function publishSigned(signed: Uint8Array): Promise<void> {
  await rt().wire('home', 'framePublish', signed);
}

/**
 * Signs and publishes a post, then synchronises. A refusal is thrown (its `kind` is "banned" for
 * an author who may no longer post). A circle post's key is kept here and sent to the circle.
 */
export async function publishPost(draft: Draft): Promise<string> {
  const media = draft.media ?? [];
  const spec: PostSpec = { text: draft.text, media, sensitive: !!draft.sensitive && media.length > 0, created: Date.now() };
  if (draft.replyTo) spec.replyTo = draft.replyTo;
  if (draft.quoteOf) spec.quoteOf = draft.quoteOf;
  if (draft.repostOf) spec.repostOf = draft.repostOf;
  let id: string;
  if (draft.circle) {
    const made = signer().signCirclePost({ ...spec, circle: true } as PostSpec);
    id = made.id;
    const key = made.key;
    // Stored before the post is out: without its key this device could not read its own post
    // nor hand it to people let in later.
    change((s) => void (s.keys[made.id] = { key: hex(key), author: state.me }), false);
    persistNow();
    await publishSigned(made.signed);
    const chat = ownCircle();
    if (chat) {
      try {
        queueEnvelopes(signer().sendKeys(chat, [{ post: made.id, key }]));
        // The key leaves once the client state that sealed it is saved.
        save().catch((error: unknown) => console.warn('circle key not delivered', error));
      } catch (error) {
        console.warn('circle key not delivered', error);
      }
    }
  } else {
    const made = signer().signPost(spec);
    id = made.id;
    await publishSigned(made.signed);
  }
  await synchronise();
  return id;
}

/** Likes or unlikes at once; the mark goes back when publishing fails. */
export async function toggleLike(postId: string): Promise<void> {
  const was = !!feed.liked[postId];
  const flip = (on: boolean) =>
    change((s) => {
      if (on) s.liked[postId] = true;
      else delete s.liked[postId];
      s.revision++;
    });
  flip(!was);
  try {
    await publishSigned(signer().signAction(was ? 'unlike' : 'like', postId, Date.now()));
  } catch (error) {
    flip(was);
    console.warn('like not published', error);
    return;
  }
  await synchronise();
}

/** Deletes an own post. */
export async function deletePost(postId: string): Promise<void> {
  await publishSigned(signer().signAction('delete', postId, Date.now()));
  await synchronise();
}

/** Reposts: an empty post pointing at the original (errors are the caller's to ignore). */
export function repost(postId: string): Promise<string> {
  return publishPost({ text: '', repostOf: postId });
}

function republishInBackground(): void {
  publishProfile({}).catch((error: unknown) => console.warn('profile not updated', error));
}

/** Follows or unfollows on this device; republishes the profile when the list is shown. */
export function setFollowing(username: string, on: boolean): void {
  if (on === feed.following.includes(username)) return;
  // Whom this account follows is kept nowhere else: stored now, not after the feed's 1500 ms.
  change((s) => {
    s.following = on ? [...s.following, username] : s.following.filter((n) => n !== username);
    s.revision++;
  }, false);
  persistNow();
  if (feed.showFollowing) republishInBackground();
}

export function setShowFollowing(on: boolean): void {
  setFeed('showFollowing', on);
  persistNow();
  republishInBackground();
}

/** Changes to the own profile; an absent change keeps the current value. */
export interface ProfileChanges {
  displayName?: string;
  bio?: string;
  avatar?: FeedMedia | null;
  banner?: FeedMedia | null;
}

/** Signs and publishes the profile, then reloads it. */
export async function publishProfile(changes: ProfileChanges): Promise<void> {
  // A profile that cannot be read now is not taken for an empty one: publishing the defaults
  // over it would wipe the name, bio and pictures.
  const current = feed.profiles[state.me] ?? (await loadProfile(state.me));
  const pick = <K extends keyof ProfileChanges>(k: K, fallback: ProfileChanges[K]) => (k in changes ? changes[k] : fallback);
  const spec = {
    displayName: pick('displayName', current?.displayName ?? '') ?? '',
    bio: pick('bio', current?.bio ?? '') ?? '',
    avatar: pick('avatar', current?.avatar ?? null) ?? null,
    banner: pick('banner', current?.banner ?? null) ?? null,
    following: feed.showFollowing ? [...feed.following] : null,
    updated: Date.now(),
  } as unknown as ProfileSpec;
  await publishSigned(signer().signProfile(spec));
  await loadProfile(state.me, true);
}
