// Keeps the message list at its bottom while the reader is there. Bubbles already shown can
// grow after they arrive (a photo taking its height, a failure line, reactions, an edit), and
// the list itself shrinks as the composer grows or the window gets smaller; whenever the
// reader was at the bottom before such a change, the list follows it down. A reader who has
// scrolled up is left where they are: the first row on screen stays where it was while rows
// above it grow or shrink. This is done here rather than left to the browser's own scroll
// anchoring, which WebKitGTK (the desktop host on Linux) does not have and which Chromium
// sometimes skips.
import { smoothScroll } from '../shell/wide';

/** A list this close to its end counts as being at the bottom. */
export const BOTTOM_SLACK_PX = 40;
/** How long a jump's smooth scroll may take where the engine does not say when it ends. */
const STEER_MS = 1500;

export function distanceFromBottom(el: HTMLElement): number {
  return maxTop(el) - el.scrollTop;
}

function maxTop(el: HTMLElement): number {
  return el.scrollHeight - el.clientHeight;
}

export interface BottomFollower {
  /** The list is being taken to its bottom (a new message, a chat opened): follow from now on. */
  pin(): void;
  /** The view is being moved elsewhere (a jump to a message): stop following, and leave the
   * list alone until that scroll has ended. */
  unpin(): void;
  /** Called from the list's scroll handler. */
  scrolled(): void;
  /** The list was moved on purpose (older rows put in above): keep what is on screen now. */
  remember(): void;
  stop(): void;
}

export function followBottom(list: HTMLElement): BottomFollower {
  let pinned = true;
  let lastTop = list.scrollTop;
  // A finger on the list is the reader's own scrolling: nothing is moved under it.
  let touching = false;
  // The first row on screen while the reader is scrolled up, and where it sits in the list.
  let anchor: { row: HTMLElement; at: number } | null = null;
  list.style.overflowAnchor = 'none';
  // A jump's smooth scroll is under way: moving the list now would stop it short of its
  // target. It ends with the first `scrollend` after it scrolled, or after STEER_MS.
  let steering: ReturnType<typeof setTimeout> | undefined;
  let steered = false;
  const endSteering = () => {
    clearTimeout(steering);
    steering = undefined;
    remember();
  };
  const scrollEnded = () => steering !== undefined && steered && endSteering();
  list.addEventListener('scrollend', scrollEnded);

  const follow = () => {
    if (pinned && !touching && distanceFromBottom(list) > 1) list.scrollTo({ top: list.scrollHeight, behavior: smoothScroll() });
  };
  const remember = () => {
    const row = firstShown(list);
    anchor = row ? { row, at: offsetIn(list, row) } : null;
  };
  // Rows above the anchor grew or shrank: move the list by as much, so the anchor stays put.
  const keep = () => {
    if (steering !== undefined) return;
    if (!anchor || !anchor.row.isConnected) return remember();
    const moved = offsetIn(list, anchor.row) - anchor.at;
    if (Math.abs(moved) >= 0.5) list.scrollTop += moved;
    remember();
  };
  // The rows' sizes (their growth) and the list's own (the composer, the window); scrolling
  // changes neither, so following or keeping the anchor cannot feed back into the observer.
  const sizes = new ResizeObserver(() => (pinned ? follow() : keep()));
  sizes.observe(list);
  for (const row of Array.from(list.children)) sizes.observe(row);
  const rows = new MutationObserver((records) => {
    for (const r of records) {
      r.addedNodes.forEach((n) => n instanceof Element && sizes.observe(n));
      r.removedNodes.forEach((n) => n instanceof Element && sizes.unobserve(n));
    }
    // A row taken out above the anchor (a message deleted) changes no size that is watched.
    if (!pinned) keep();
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
      steered = false;
      clearTimeout(steering);
      steering = setTimeout(endSteering, STEER_MS);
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
      if (steering !== undefined) steered = true;
      // The anchor serves only a reader scrolled up; at the bottom every scroll event (a smooth
      // follow fires many) would look it up for nothing.
      if (!pinned) remember();
    },
    remember,
    stop: () => {
      clearTimeout(steering);
      list.removeEventListener('scrollend', scrollEnded);
      sizes.disconnect();
      rows.disconnect();
      list.removeEventListener('touchstart', down);
      list.removeEventListener('touchend', up);
      list.removeEventListener('touchcancel', up);
    },
  };
}

/** A row's top within the list's content; layout only, so an entrance animation does not count. */
function offsetIn(list: HTMLElement, row: HTMLElement): number {
  return row.offsetParent === list ? row.offsetTop : row.offsetTop - list.offsetTop - list.clientTop;
}

/** The first row at least partly on screen (the rows are in order, so a binary search). */
function firstShown(list: HTMLElement): HTMLElement | null {
  const rows = list.children;
  let lo = 0;
  let hi = rows.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    const row = rows[mid] as HTMLElement;
    if (offsetIn(list, row) + row.offsetHeight <= list.scrollTop) lo = mid + 1;
    else hi = mid;
  }
  return (rows[lo] as HTMLElement | undefined) ?? null;
}
