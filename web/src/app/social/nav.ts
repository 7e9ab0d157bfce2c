// Views and the page address: "/@name" for a profile, "/app/" (with the query string kept) for
// everything else, plus "#post=<id>" for a post. Back and forward derive the view again.
import { createSignal } from 'solid-js';
import { feed, setFeed, type FeedView } from './state';

const PROFILE_PATH = /^\/@([a-z0-9_]{3,32})\/?$/;
const POST_ID = /^[0-9a-f]{64}$/;

/** The view an address shows: a profile path, else a post fragment, else the feed. */
export function viewFromAddress(pathname: string, hash: string): FeedView {
  const profile = PROFILE_PATH.exec(pathname);
  if (profile) return { name: 'profile', username: profile[1] };
  const id = new URLSearchParams(hash.replace(/^#/, '')).get('post');
  if (id && POST_ID.test(id)) return { name: 'post', id };
  return { name: 'feed' };
}

/** The address of a view, keeping the query string (its `as` names this tab's local profile). */
export function addressOf(view: FeedView, search: string): string {
  if (view.name === 'profile') return '/@' + view.username + search;
  return '/app/' + search + (view.name === 'post' ? '#post=' + view.id : '');
}

// Addresses this page pushed: going back stays inside the application while there are any.
let pushed = 0;

const [shown, setShown] = createSignal(0);

/** Counts the views shown: a view's scrolling area goes back to the top on each (another profile, post or search in the same view). */
export const viewsShown = shown;

/** Shows a view: stored, the address pushed when it changes, scrolled to the top. */
export function showView(view: FeedView): void {
  setFeed('view', view);
  setShown((n) => n + 1);
  const loc = globalThis.location;
  if (!loc) return;
  const address = addressOf(view, loc.search);
  if (address !== loc.pathname + loc.search + loc.hash) {
    try {
      globalThis.history.pushState(null, '', address);
      pushed++;
    } catch {
      // an address the page cannot take (another origin) keeps the old one
    }
  }
  globalThis.scrollTo?.(0, 0);
}

/** Back and forward: the view follows the address. */
export function followAddress(): void {
  const loc = globalThis.location;
  if (loc) setFeed('view', viewFromAddress(loc.pathname, loc.hash));
}

/** A history step (back or forward): one pushed address fewer to go back through. */
export function onHistoryStep(): void {
  pushed = Math.max(0, pushed - 1);
  followAddress();
}

/** Back: through the history when this page pushed an address, else to the feed. */
export function goBack(): void {
  // The step back comes round as a history step, which counts it.
  if (pushed > 0) globalThis.history.back();
  else showView({ name: 'feed' });
}
