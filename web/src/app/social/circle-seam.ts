// The feed's side of the controller's circle seam (app/circles.ts): post keys from circle
// owners, the owner's older posts when a newcomer's whole history arrives, join requests as
// circle notices, and the own keys a newly admitted member is sent.
import { connectCircleFeed } from '../circles';
import { addCircleNotice, dropCircleNotice, ownCircleKeys, recordCircleKeys } from './sync';
import { loadAuthorPosts } from './load';

let disconnect: (() => void) | null = null;

/** Connects the feed once per page; a second call replaces the first. */
export function connectCircles(): void {
  disconnect?.();
  disconnect = connectCircleFeed({
    keys: recordCircleKeys,
    loadPosts: async (owner) => void (await loadAuthorPosts(owner)),
    request: (username) => addCircleNotice(username, Date.now()),
    dismiss: dropCircleNotice,
    ownKeys: ownCircleKeys,
  });
}
