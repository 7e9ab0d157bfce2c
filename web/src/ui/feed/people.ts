// Display names and avatars of authors: profiles are fetched once per page per name.
import { feed } from '../../app/social/state';
import { loadProfile } from '../../app/social/load';
import { live } from '../../app/runtime';
import { previewUrl } from './Media';

const asked = new Set<string>();
// One profile request at a time: a long list of authors must not crowd out the feed's own reads.
let queue: Promise<unknown> = Promise.resolve();

/** The profile's display name, else the username; asks for the profile the first time. */
export function displayName(username: string): string {
  const p = feed.profiles[username];
  if (!p && !asked.has(username) && live()) {
    asked.add(username);
    queue = queue.then(() => loadProfile(username).catch(() => asked.delete(username)));
  }
  return p?.displayName || username;
}

/** The avatar's preview as an image URL. */
export function avatarPreview(username: string): string | undefined {
  const a = feed.profiles[username]?.avatar;
  return a ? previewUrl(a) : undefined;
}
