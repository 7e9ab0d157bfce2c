import { createEffect, on } from 'solid-js';
import { viewsShown } from '../../app/social/nav';

/** A view's scrolling area (used as its `ref`): back at the top whenever a view is shown. */
export function scrollsToTop(area: HTMLElement): void {
  createEffect(on(viewsShown, () => (area.scrollTop = 0), { defer: true }));
}
