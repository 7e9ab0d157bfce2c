// Keeps the message list at its bottom while the reader is there. Bubbles already shown can
// grow after they arrive (a photo taking its height, a failure line, reactions, an edit), and
// the list itself shrinks as the composer grows or the window gets smaller; whenever the
// reader was at the bottom before such a change, the list follows it down. A reader who has
// scrolled up is left where they are, and the browser's own scroll anchoring keeps what they
// read in place.
import { smoothScroll } from '../shell/wide';

/** A list this close to its end counts as being at the bottom. */
export const BOTTOM_SLACK_PX = 40;

export function distanceFromBottom(el: HTMLElement): number {
  return maxTop(el) - el.scrollTop;
}

function maxTop(el: HTMLElement): number {
  return el.scrollHeight - el.clientHeight;
}

export interface BottomFollower {
  /** The list is being taken to its bottom (a new message, a chat opened): follow from now on. */
  pin(): void;
  /** The view is being moved elsewhere (a jump to a message): stop following. */
  unpin(): void;
  /** Called from the list's scroll handler. */
  scrolled(): void;
  stop(): void;
}

export function followBottom(list: HTMLElement): BottomFollower {
  let pinned = true;
  let lastTop = list.scrollTop;
  // A finger on the list is the reader's own scrolling: nothing is moved under it.
  let touching = false;

  const follow = () => {
    if (pinned && !touching && distanceFromBottom(list) > 1) list.scrollTo({ top: list.scrollHeight, behavior: smoothScroll() });
  };
  // The rows' sizes (their growth) and the list's own (the composer, the window); scrolling
  // changes neither, so following cannot feed back into the observer.
  const sizes = new ResizeObserver(follow);
  sizes.observe(list);
  for (const row of Array.from(list.children)) sizes.observe(row);
  const rows = new MutationObserver((records) => {
    for (const r of records) {
      r.addedNodes.forEach((n) => n instanceof Element && sizes.observe(n));
      r.removedNodes.forEach((n) => n instanceof Element && sizes.unobserve(n));
    }
  });
  rows.observe(list, { childList: true });

  const down = () => (touching = true);
  const up = () => {
    touching = false;
    follow();
  };
  list.addEventListener('touchstart', down, { passive: true });
  list.addEventListener('touchend', up, { passive: true });
  list.addEventListener('touchcancel', up, { passive: true });

  return {
    pin: () => {
      pinned = true;
    },
    unpin: () => {
      pinned = false;
    },
    scrolled: () => {
      const top = list.scrollTop;
      // Reaching the bottom pins; moving up away from it unpins. Following only ever moves
      // down. A move up to a place short of the bottom is the browser's, not the reader's,
      // when the place it left no longer exists: the list's end came up past it (a menu
      // opened below the last bubble closed) and the list was clamped. Its scroll event comes
      // a frame later, when whatever grew meanwhile (the edit bar, the composer) has already
      // taken the list away from the bottom, so the distance alone cannot tell.
      if (distanceFromBottom(list) <= BOTTOM_SLACK_PX) pinned = true;
      else if (top < lastTop && lastTop <= maxTop(list)) pinned = false;
      lastTop = top;
    },
    stop: () => {
      sizes.disconnect();
      rows.disconnect();
      list.removeEventListener('touchstart', down);
      list.removeEventListener('touchend', up);
      list.removeEventListener('touchcancel', up);
    },
  };
}
